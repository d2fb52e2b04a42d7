// vyrscan --help.
#pragma once

const char* UsageText();
