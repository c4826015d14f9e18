// The parameter file reader and the PNG chunk walk on any bytes: a refused
// file leaves the record as it was and says why, read whole or in pieces; an
// accepted one is written and read back to the same values, and as options
// the command line reads them back too; the bytes wrapped in a PNG's chunk,
// before or after the image data, come out unchanged. fuzz/run.sh bounds the
// inputs to 4096 bytes, which bounds the formula checks, quadratic in a
// formula's brackets, to milliseconds.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "app/options.h"
#include "app/params_file.h"
#include "render/state.h"
#include "require.h"

namespace {

ParamsRecord sentinel()
{
    ParamsRecord record;
    record.kind = 7;
    record.seedX = -0.25;
    record.formula = "sentinel";
    return record;
}

void putBigEndian(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
}

void putChunk(std::string& png, std::string_view type, std::string_view data)
{
    putBigEndian(png, static_cast<uint32_t>(data.size()));
    const std::string typeAndData = std::string(type) + std::string(data);
    png += typeAndData;
    putBigEndian(png, pngCrc32(typeAndData));
}

// A PNG of one pixel with text in our iTXt chunk, before or after the image
// data (which the walk does not decode).
std::string pngWith(std::string_view text, bool after)
{
    std::string png("\x89PNG\r\n\x1A\n", 8);
    putChunk(png, "IHDR", std::string("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13));
    const auto ours = [&] {
        putChunk(png, "iTXt", std::string(paramsPngKeyword) + std::string("\0\0\0\0\0", 5) + std::string(text));
    };
    if (!after) ours();
    putChunk(png, "IDAT", std::string("\x78\x01\x01\x04\0\xFB\xFF\0\0\0\0\0\x04\0\x01", 15));
    if (after) ours();
    putChunk(png, "IEND", "");
    return png;
}

// The bytes through a reader that hands them out in pieces of the sizes the
// bytes themselves choose: the walk must not depend on how a file is read.
ParamsRead readInPieces(std::string_view bytes, ParamsRecord& record, ParamsProblem& problem)
{
    std::string_view rest = bytes;
    std::size_t turn = 0;
    const ReadBytes read = [&](char* buffer, std::size_t size) {
        const std::size_t most =
            bytes.empty() ? size : 1 + static_cast<unsigned char>(bytes[turn++ % bytes.size()]) % 97;
        const std::size_t n = std::min({size, most, rest.size()});
        std::copy_n(rest.data(), n, buffer);
        rest.remove_prefix(n);
        return static_cast<std::ptrdiff_t>(n);
    };
    return readParamsFrom(read, record, problem);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    ParamsRecord record = sentinel();
    ParamsProblem problem;
    const bool accepted = readParamsFile(bytes, record, problem);
    ParamsRecord pieces = sentinel();
    ParamsProblem piecesProblem;
    require((readInPieces(bytes, pieces, piecesProblem) == ParamsRead::Read) == accepted);
    require(pieces == record && piecesProblem.english == problem.english);
    if (!accepted) {
        require(record == sentinel());
        require(!problem.german.empty() && !problem.english.empty());
        if (problem.line > 0) {
            require(problem.german.rfind("Zeile " + std::to_string(problem.line) + ": ", 0) == 0);
            require(problem.english.rfind("line " + std::to_string(problem.line) + ": ", 0) == 0);
        }
    } else {
        const std::string text = writeParams(record);
        ParamsRecord again = sentinel();
        require(readParams(text, again, problem));
        require(again == record);

        // States without a picture hold no deep view: a deep file's view
        // comes back as its nearest doubles.
        ParamsRecord plain = record;
        plain.deep = {};
        FractalState scanned;
        scanPass2(paramsAsOptions(record), scanned);
        require(paramsOfState(scanned, paletteChoice, record.formula) == plain);
        resetStartOptions();

        FractalState applied;
        applyParams(record, applied);
        require(paramsOfState(applied, record.preset, record.formula) == plain);
    }

    // Any bytes, walked as a PNG; and in a sound PNG's chunk they come back.
    std::string text;
    paramsTextOfPng(bytes, text, problem);
    for (const bool after : {false, true}) {
        require(paramsTextOfPng(pngWith(bytes, after), text, problem));
        require(text == bytes);
    }
    return 0;
}
