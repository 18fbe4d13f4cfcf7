// The genetic search: a population of parameter vectors ranked by their
// payoff; each generation drops part of it at random, weighted towards the
// worse individuals (and everything below a rising floor), and refills it
// with children made by crossover and mutation. Deviates come from the
// optimiser's stream (list 1).
#include <math.h>
#include <stdio.h>

#include "analysis/checked_text.h"
#include "analysis/optimize.h"
#include "engine/engine.h"
#include "runtime/errors.h"

namespace {

// Bounds the rejection loop in choose_parent: if no draw passes in that many tries, the last
// individual drawn becomes the parent.
constexpr int PARENT_TRIES = 1000;

// Higher fitness is better. The weight sets the chance of becoming a parent and carries over into
// the next generation's weight. The genes follow the order of search_params.
struct Individual {
    std::vector<double> genes;
    float fitness = 0;
    float weight = 0;
};

// Each call takes the next deviate of the stream, so adding or reordering calls changes the later
// draws and with them the search.
double u() { return _ran(1, 0); }

// A parent among the first count individuals, chosen by rejection on the
// weights.
size_t choose_parent(const std::vector<Individual *> &pop, int count) {
    // One threshold serves all the tries, so the choice is even among those whose weight reaches
    // it: at 0.6, individuals of weight 0.7 and 1 are equally likely.
    double threshold = u();
    int k = 0;
    for (int tries = 0; tries < PARENT_TRIES; tries++) {
        // With a count of 5, a deviate of 0.99 gives 4.949 and so index 4. The two tests below
        // keep the ends of the interval inside the array.
        k = (int)(u() * count - 0.001);
        if (k < 0) k = 0;
        if (k >= count) k = count - 1;
        if (pop[(size_t)k]->weight >= threshold) break;
    }
    return (size_t)k;
}

// Evaluates an individual's genes; false when the search is stopped.
bool evaluate(Individual *ind, const std::vector<SearchParam *> &params) {
    set_point(params, ind->genes.data());
    // The sign is turned so that rank can put the worst first and the best last.
    ind->fitness = (float)-osim(nullptr);
    return !OV.stop;
}

// Shell sort by fitness, ascending (worst first).
void rank(std::vector<Individual *> &pop) {
    size_t n = pop.size();
    for (size_t gap = n / 2; gap >= 1; gap /= 2)
        for (size_t i = gap; i < n; i++)
            for (size_t j = i; j >= gap && pop[j - gap]->fitness > pop[j]->fitness; j -= gap)
                std::swap(pop[j - gap], pop[j]);
}

// Moves the individual at i behind the survivors [0, count).
void drop(std::vector<Individual *> &pop, int i, int count) {
    Individual *gone = pop[(size_t)i];
    // Shifting, not swapping, keeps the survivors in order: dropping index 1 of A B C D gives A C
    // D B. The caller must then lower its count by one.
    for (int k = i; k + 1 < count; k++) pop[(size_t)k] = pop[(size_t)k + 1];
    pop[(size_t)count - 1] = gone;
}

Individual make_child(const std::vector<Individual *> &pop, int count, const std::vector<SearchParam *> &params) {
    const Individual *p1 = pop[choose_parent(pop, count)];
    const Individual *p2 = pop[choose_parent(pop, count)];
    Individual child;
    size_t n = params.size();
    child.genes.resize(n);
    for (size_t j = 0; j < n; j++) {
        double r = u();
        // With a blend_prob of 0.4 the split is 0.7: below 0.4 the gene is a mix of both parents,
        // up to 0.7 it is the second parent's, above that the first's.
        if (r < GA_OV.blend_prob) {
            double a = (float)u();
            child.genes[j] = a * p1->genes[j] + (1 - a) * p2->genes[j];
        } else {
            child.genes[j] = r <= GA_OV.copy_split ? p2->genes[j] : p1->genes[j];
        }
    }
    // The inherited weight counts in the next generation, where weight_memory mixes it with the
    // child's own.
    child.weight = (p1->weight + p2->weight) / 2;
    for (size_t j = 0; j < n; j++) {
        if ((float)u() >= GA_OV.mutation_prob) continue;
        double v = random_parameter_value(params[j], u());
        double b = (float)u() * GA_OV.mutation_blend;
        // A mutation moves the gene part of the way to a random value, by at most the share
        // mutation_blend.
        child.genes[j] = (1 - b) * child.genes[j] + b * v;
    }
    return child;
}

}  // namespace

// Returns NA_DOUBLE when the search cannot start or is stopped while the population is being
// filled; a later stop returns the best payoff so far.
double run_ga_optimizer(double start_payoff) {
    std::vector<SearchParam *> params = search_params();
    size_t n = params.size();
    if (n < 2) {
        v_error(5, "Can't do meaningful GA search on 1 parameter");
        return NA_DOUBLE;
    }
    int size = GA_OV.population;
    if (size < 1) {
        checked_message(5, MSG_OPT_POPULATION, "a population of %d leaves nothing to rank", size);
        return NA_DOUBLE;
    }
    Interrupt_scope interrupts;
    opt_progress(-1, "Setting up the population");
    std::vector<Individual> store((size_t)size);
    std::vector<Individual *> pop;
    for (Individual &ind : store) pop.push_back(&ind);
    GA_OV.copy_split = (float)(GA_OV.blend_prob + (1 - GA_OV.blend_prob) * 0.5);
    // At least two survivors are kept even for a small fraction: a population of 50 with 0.3 keeps
    // 15, one of 5 keeps 2.
    GA_OV.min_survivors = std::max(2, (int)(size * GA_OV.survivor_fraction));
    GA_OV.fitness_floor = NA_DOUBLE;

    store[0].genes.resize(n);
    // The first individual is the model's present point, whose payoff the caller supplies, so it
    // costs no run.
    for (size_t i = 0; i < n; i++) store[0].genes[i] = *params[i]->value_ptr;
    store[0].fitness = (float)start_payoff;
    OV.start_no = 1;
    for (int i = 1; i < size; i++) {
        store[(size_t)i].genes.resize(n);
        setup_rand(store[(size_t)i].genes.data());
        if (!evaluate(&store[(size_t)i], params)) return NA_DOUBLE;
    }

    // Counting from 1 takes the initial population as the first generation, so a setting of 10
    // makes 9 rounds of breeding.
    for (GA_OV.generation = 1; GA_OV.generation < GA_OV.generations; GA_OV.generation++) {
        if (run_hooks.work_in_progress) {
            char text[128];
            snprintf(text, sizeof text, "Generation %d/%d", GA_OV.generation, GA_OV.generations);
            opt_progress(-1, text);
            snprintf(text, sizeof text, "Best payoff so far %g", OV.best_payoff);
            opt_progress(-2, text);
        }
        rank(pop);
        // The floor rises to the worst fitness when that is higher. It comes down again only
        // below, when dropping everyone under it would leave too few survivors.
        if (pop[0]->fitness > GA_OV.fitness_floor) GA_OV.fitness_floor = pop[0]->fitness;
        double fmax = pop.back()->fitness;
        int count = size;
        while (count > 0 && pop[0]->fitness < GA_OV.fitness_floor) {
            if (count <= GA_OV.min_survivors) {
                GA_OV.fitness_floor = pop[0]->fitness;
                break;
            }
            drop(pop, 0, count);
            count--;
        }
        double range = fmax - GA_OV.fitness_floor;
        for (int i = 0; i < count;) {
            Individual *ind = pop[(size_t)i];
            // The weight is the place between floor and best: with a floor of 10 and a best of 30,
            // a fitness of 25 gives 0.75. When all are equal, the range of 0 is not divided by and
            // each gets 1.
            double w = range == 0 ? 1.0 : (ind->fitness - GA_OV.fitness_floor) / range;
            if (GA_OV.generation >= 2) w = w * (1 - GA_OV.weight_memory) + GA_OV.weight_memory * ind->weight;
            double P = range == 0 ? GA_OV.worst_drop_prob
                                  : w * GA_OV.best_drop_prob + (1 - w) * GA_OV.worst_drop_prob;
            // The last survivor is the best one, and this test keeps it from being dropped.
            bool may_drop = i < count - 1 && count > GA_OV.min_survivors;
            if (may_drop && u() < P) {
                drop(pop, i, count);
                count--;
                // i stays where it is, because drop has moved the next individual into this place.
                continue;
            }
            ind->weight = (float)w;
            i++;
        }
        // The dropped individuals lie behind the survivors and are overwritten by children.
        // Parents come only from the first count places, so no child breeds in the generation that
        // made it.
        for (int slot = count; slot < size; slot++) {
            Individual child = make_child(pop, count, params);
            *pop[(size_t)slot] = std::move(child);
            if (!evaluate(pop[(size_t)slot], params)) return OV.best_payoff;
        }
    }
    return OV.best_payoff;
}
