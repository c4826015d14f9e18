#pragma once
// Parameter files: the text that makes a picture again, on both platforms.
//
//   Zeltrix parameters 1
//   kind 2
//   ...
//   formula z^2+c
//
// The first line names the format and its version; then one entry a line, a
// word, blanks and the value. LF or CRLF, UTF-8; blank lines and lines that
// start with '#' are skipped. Numbers are decimal text, written as the
// shortest text that reads back to the same bits. A view deeper than doubles
// resolve is written as version 2, its centre and radius with the digits the
// picture needs; every other file is version 1, as before.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/command_line.h"

struct FractalState;

// The newest version read; files of views doubles resolve are version 1.
inline constexpr int32_t paramsVersion = 2;
inline constexpr int32_t paramsDeepVersion = 2;
// A larger file, or a longer line (its line break not counted), is refused
// before anything is read from it. The formula's line may take the whole
// file: the formula window and --formula take formulas of any length.
inline constexpr std::size_t paramsMaxFileBytes = std::size_t{1} << 20;
inline constexpr std::size_t paramsMaxLineBytes = 16384;
// The centre of the deepest view takes about 19750 digits.
inline constexpr std::size_t paramsMaxCentreLineBytes = 32768;
// The keyword of the PNG text chunk that holds the parameter text.
inline constexpr const char* paramsPngKeyword = "Zeltrix";

// Every value of a parameter file.
struct ParamsRecord {
    int32_t kind = 0;
    int32_t exponent = 0;
    double seedX = 0.0;
    double seedY = 0.0;
    double centreX = 0.0;
    double centreY = 0.0;
    double radius = 0.0;
    int32_t iterations = 0;
    double bailout = 0.0;
    int32_t cycleTest = 0;
    int32_t preset = 0;
    float intensity = 0.0f;
    int32_t cycleStep = 0;
    // Formula bytes (code page 1252, as the formula window holds them); empty
    // when the file has none.
    std::string formula;
    // A view deeper than doubles resolve (version 2): the texts of centre-x,
    // centre-y and radius, of which the doubles above are the nearest;
    // empty in files of version 1.
    ViewTexts deep;
    // The lines readParams found kind, radius and iterations in (0: not read
    // from a file), which a refused view names; not compared.
    int32_t kindLine = 0;
    int32_t radiusLine = 0;
    int32_t iterationsLine = 0;

    // Bit for bit: -0 differs from 0.
    bool operator==(const ParamsRecord& other) const;
};

// Why a file was refused: the line (1 is the first; 0 when the problem is
// the file as a whole) and the same message for the viewer's box (German,
// "Zeile 4: Unbekannter Eintrag „foo“") and for the tools (English,
// "line 4: unknown entry foo").
struct ParamsProblem {
    int32_t line = 0;
    std::string german;
    std::string english;
};

// The file of the state's picture, with the colour preset and the formula's
// text (formula bytes, written as UTF-8; empty for none). An infinite number
// is written as 1e999 or -1e999.
std::string writeParams(const FractalState& state, int32_t preset, const std::string& formulaText);
std::string writeParams(const ParamsRecord& record);

// The record of a state's picture, as writeParams writes it: a deep view's
// centre with centreDigits + 20 digits, its radius with 17.
ParamsRecord paramsOfState(const FractalState& state, int32_t preset, const std::string& formulaText);

// Reads a whole file into record. False when any part of it is refused:
// problem then says where and why, and record is as it was. Every entry but
// formula is required; formula is required by kinds 8 (a formula with c)
// and 9 (without c) and must pass the formula window's validation wherever
// it appears. The ranges are those of the command line: kind 0 to 9, preset
// 0 to 6, other whole numbers 32 bits, decimal numbers any (beyond the range
// of a double they become infinity or 0, as on the command line).
bool readParams(std::string_view text, ParamsRecord& record, ParamsProblem& problem);

// Puts a record that readParams accepted into the state: kind, exponent,
// seed, formula, iterations, escape limit, cycle test, view, intensity and
// cycling step. The caller loads record.preset (loadPalette) and starts the
// render. Throws std::bad_alloc, with the state unchanged, when the formula
// does not fit in memory.
// The view becomes a deep one when it is finer than doubles resolve in the
// state's picture, as on the command line (takeDeepView); when no deep view
// can show it, the doubles stay (viewOfParamsProblem says why).
void applyParams(const ParamsRecord& record, FractalState& state);

// The words a file's view problem names its values by.
inline constexpr ViewWords paramsViewWords{"radius", "iterations"};

// Why the record's view cannot be shown in the state's picture, in the
// words of the file; empty when it can.
ViewProblem viewOfParamsProblem(const ParamsRecord& record, const FractalState& state);

// A view problem of the record's values as the refusal of its file: the
// line of the value at fault ("line 8: radius 0 is no radius: ...").
ParamsProblem paramsProblemOfView(const ViewProblem& view, const ParamsRecord& record);

// The same values as command-line options ("-t 2 -e 0 -sx 0 ..."), which the
// command line reads back bit for bit; the formula is not among them.
std::string paramsAsOptions(const ParamsRecord& record);

// True when bytes start with the PNG signature.
bool looksLikePng(std::string_view bytes);

// The parameter text of a PNG: the uncompressed iTXt or the tEXt chunk with
// the keyword paramsPngKeyword, found by walking the chunks up to IEND (each
// length, type and check sum tested, the header's fields too), without
// decoding the picture. False with problem when the bytes are no sound PNG
// or hold no such chunk.
bool paramsTextOfPng(std::string_view bytes, std::string& text, ParamsProblem& problem);

// A file's bytes, a parameter text or a PNG, read into record (readParams).
bool readParamsFile(std::string_view bytes, ParamsRecord& record, ParamsProblem& problem);

// The next bytes of a file, front to back: puts up to size bytes into buffer
// and returns how many (0 at the file's end), or -1 when reading failed (the
// reader keeps why).
using ReadBytes = std::function<std::ptrdiff_t(char* buffer, std::size_t size)>;

enum class ParamsRead { Read, Refused, ReadFailed };

// readParamsFile on a file read through read, so that a PNG of any size is
// walked a piece at a time: a parameter text is read up to one byte beyond
// paramsMaxFileBytes (which readParams refuses), a PNG's chunks up to IEND,
// keeping only the header and our chunk, which may hold paramsMaxFileBytes of
// text. Refused with problem; ReadFailed when read did.
ParamsRead readParamsFrom(const ReadBytes& read, ParamsRecord& record, ParamsProblem& problem);

// The CRC-32 of PNG chunks (and zlib).
uint32_t pngCrc32(std::string_view bytes);
