// Two questions of trust that several roads ask: may this library be
// loaded (loading runs its code), and may this address be handed to the
// desktop's opener (which could start a program). Every loader and every
// opener asks here, so that the rule is the same everywhere.
#pragma once

#include <string>

// A library may be loaded when its real file is a regular file owned by
// the user or root that nobody else may write, and the folder it lies in
// is owned by the user or root and writable by nobody else. Asked before
// the library is opened. False with the reason in *why (when given); true
// with the real file in *real (when given), which is the one to open: a
// link on the way could be changed after the question.
// A program that another of the installation hands its work to is asked
// the same question: starting it runs its code.
bool library_may_load(const char *path, std::string *why = nullptr, std::string *real = nullptr);

// An address the desktop's opener may be given: a web page (http, https),
// a mail address (mailto) or a document known by its ending (a page, a PDF,
// a text, a picture, an office file). Never another scheme (file: included),
// a desktop entry, a program, or a text the opener would take as an option.
bool address_may_open(const std::string &target);
