// The parameter file reader and the PNG chunk walk on any bytes: a refused
// file leaves the record as it was and says why; an accepted one is written
// and read back to the same values, and as options the command line reads
// them back too; the bytes wrapped in a PNG's chunk come out unchanged.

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

// A PNG of one pixel with text in our iTXt chunk (the picture's data is no
// concern of the walk).
std::string pngWith(std::string_view text)
{
    std::string png("\x89PNG\r\n\x1A\n", 8);
    putChunk(png, "IHDR", std::string("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13));
    putChunk(png, "iTXt", std::string(paramsPngKeyword) + std::string("\0\0\0\0\0", 5) + std::string(text));
    putChunk(png, "IEND", "");
    return png;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    ParamsRecord record = sentinel();
    ParamsProblem problem;
    if (!readParamsFile(bytes, record, problem)) {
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
    require(paramsTextOfPng(pngWith(bytes), text, problem));
    require(text == bytes);
    return 0;
}
