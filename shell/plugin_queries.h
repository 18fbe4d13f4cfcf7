// What plug-ins may ask of the program beyond the model: the current
// model's runs list and the workbench variable.
#pragma once

// Answers the plug-ins' information questions from the runs list and the
// workbench (called once at start-up).
void install_plugin_queries();
