#pragma once

#include "JetBytesUnit.h"

#include <string>

// Text as Jet 4 stores it, to UTF-8: UTF-16LE, or Jet's compressed form (FF FE, then runs of
// one-byte characters and of two-byte ones, a zero byte switching between them).
std::string JetTextToUtf8(JetBytes bytes);
