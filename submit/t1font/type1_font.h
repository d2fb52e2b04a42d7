// The Type 1 font program around the glyphs: the prolog, the font
// definitions (simple, or composite per lead byte), the names and the list
// of fonts defined in this conversion.
#pragma once

#include <string>

#include "submit/t1font/font_context.h"

// Appends the prolog (after "%!PS").
void PutProlog();

// The font of the context's full name from this conversion's list, or a new
// one defined in FontBuffer; null on no memory ("Memory Alloc Error").
Type1Font* DefineType1Font(const FontContext& context);

// Empties the list of defined fonts.
void EmptyType1FontList();

// "HVBTT%d" with the process-wide counter, which starts at the time in
// seconds modulo 10000 and grows by one per name.
std::string NextType1FontName();

// The weight name of a weight (Thin ... Heavy by weight / 100; no weight is
// Normal, below 100 Thin, from 1000 on Heavy).
const char* WeightName(LONG weight);
