// What the scanning library exports: the library is built with hidden
// symbols, and only what a host calls carries this mark.
#pragma once

#define VYRTWAIN_API __attribute__((visibility("default")))
