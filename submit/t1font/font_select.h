// The choice of the installed TrueType font for a face and style bits.
#pragma once

#include <memory>

#include "submit/t1font/font_context.h"

// Enumerates the face's fonts, keeps the best candidate for the style bits,
// creates it at its em size (bold and italic that no candidate had are made
// synthetically) and selects it into the screen device context. Nothing
// when the face has no TrueType font ("% not TrueType Font." on standard
// output) or the font cannot be created or selected.
std::unique_ptr<FontContext> SelectTrueTypeFont(const char* face, int style);
void ReleaseTrueTypeFont(std::unique_ptr<FontContext>& context);

// The enumeration callback: skips character sets other than ANSI and
// Shift-JIS, prints its diagnostic dump to standard output and scores the
// candidate against the requested style; lParam is the FontContext.
int TTTO_EnumFontFamExProc(const LOGFONTA* logFont, const TEXTMETRICA* metric, DWORD fontType, LPARAM lParam);

// The score of a candidate for the requested style bits; -1: skipped.
int ScoreCandidate(int requested, LONG weight, bool italic);
