// Reads the comma-separated fields of one list file line, one after another.
#pragma once

#include <cstdint>
#include <string>

class CCsvLine {
  public:
    // A copy of `text`, read from its start.
    CCsvLine& SetLine(const std::string& text);
    // Advances over spaces; a tab is not a blank.
    CCsvLine& SkipBlanks();
    // One text field, optionally in double quotes; steps past the comma that ends it.
    CCsvLine& ReadText(std::string& out);
    // One integer field, converted the way atoi does it (saturating at the 32-bit limits instead
    // of overflowing); steps one character past the field, comma or not.
    CCsvLine& ReadInt(std::int32_t& out);

    std::string line;
    unsigned pos = 0;

  private:
    // The characters the tokenizer reads; a line beyond what `pos` can count is read up to there.
    unsigned Length() const;
};
