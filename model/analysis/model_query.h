// Answers to the model questions of plug-in libraries: names of variables,
// their attributes, and program information, packed as 0-terminated texts
// followed by one more 0 byte. Each returns the size the whole answer
// needs; a text that does not fit is left out (the list is cut between
// texts), a null buffer or size 0 only counts.
#pragma once

extern "C" {
int kestro_intern_get_varnames(const char *filter, int type, char *buffer, int size);
int kestro_intern_get_varattrib(const char *name, int attribute, char *buffer, int size);
int kestro_intern_get_info(int code, char *buffer, int size);
}
