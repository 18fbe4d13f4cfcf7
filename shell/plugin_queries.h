// What plug-ins and the calendar built-ins may ask of the program beyond
// the model: the current model's runs list, time axis and calendar, the
// spreadsheet aliases and the workbench variable.
#pragma once

// Answers the plug-ins' information questions from the runs list, the
// settings and the workbench, and the calendar readings of model time
// (called once at start-up).
void install_plugin_queries();
