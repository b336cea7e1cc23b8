#pragma once
#include <string>

#include "platform/FoundationValue.h"

// A value as JSON text. Nil and null are null; NaN and the infinities, which
// JSON cannot hold, are null too; dictionary keys that are not strings are
// written as their text (1 as "1", true as "true", a table as its JSON),
// and when two keys give the same text the later value wins; an array stays
// an array; a date is its seconds since 1970.
std::string jsonText(const FValue& value);

// A JSON string literal of UTF-8 text, quotes included.
std::string jsonString(const std::string& text);
