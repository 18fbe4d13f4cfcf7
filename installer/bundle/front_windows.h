// The bundle installer's three windows on the window layer: the readme,
// the licence and the target folder, one at a time, each modal.
#pragma once

#include <string>

#include "winapi/winapi.h"

enum { FRONT_TEXT = 1, FRONT_CANCEL = 5, FRONT_CONFIRM = 6, FRONT_TARGET = 8 };

// Shows an alert: a refusal or failure as a stop box ("Stop from Kestro
// Install"), the install's success as an information box ("Kestro
// Install"); replaceable so that tests collect the texts.
typedef void (*Front_alert_fn)(const std::string &message, bool success);
Front_alert_fn set_front_alert(Front_alert_fn alert);
// A failure that ends the front end before its windows can do their work
// (a text beside it that cannot be read): one line on standard error
// ("kesfront: " and the message) and a stop box.
void report_front_failure(const std::string &message);
// The caption and the message-box style of an alert.
const char *front_alert_caption(bool success);
unsigned front_alert_style(bool success);

// The whole front end from folder (its own, ending with '/'), elevating the
// helper through elevator: 0 installed, -1 cancelled, a window missing or
// its text unreadable (reported).
int run_front_end(const std::string &folder, const std::string &elevator);
// The window shown now and its step (0 readme, 1 licence, 2 target; -1 none).
HWND front_current_window(int *step);
