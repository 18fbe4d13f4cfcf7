// Sliders linked so that their values keep a fixed total: when one member
// moves, the others named in its adjustment list take up the difference,
// tier by tier, each member held to its own range.
#pragma once

#include <vector>

struct Group_member {
    double value, minimum, maximum;
};

// Moves member moved to new_value. order is the moved member's adjustment
// list: member indexes, a negative entry ending a tier. What the list
// cannot take up the moved member absorbs. The values of every member
// change in place; the moved member's final value is returned.
double group_take_value(std::vector<Group_member> &members, int moved, double new_value, double total,
                        const std::vector<int> &order);
