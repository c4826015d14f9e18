/*
 * Builds the option list as one string, worded for the viewer or for a program without a window,
 * and returns the version text. The defaults in parentheses are plain text, so a default changed
 * in the code must be changed here by hand.
 */
#include "app/help_text.h"

std::string viewerOptionsHelp(bool headless)
{
    // Starts with its own separator so that it can be appended inside the parentheses: the frame
    // rates read "(30, 30; unused here)", or "(30, 30)" for the viewer.
    const std::string unused = headless ? "; unused here" : "";
    std::string text = "The viewer's options, each a word and a number:\n";
    text += "  -w %d -h %d          picture size (640 x 480)\n";
    text += "  -rfps %d -zfps %d    frame rates (30, 30" + unused + ")\n";
    text += "  -n %d                render workers (0: one per hardware thread)\n";
    text += "  -f %d, -t %d         fractal kind 0 to 7 (2): 0 blank, 1 Mandelbrot,\n";
    text += "                       2 smooth Mandelbrot, 3 Mandelbrot power, 4 Julia,\n";
    // The branches differ in the semicolon as well, since the headless list goes on with the kinds
    // that --formula draws.
    if (headless) {
        text += "                       5 smooth Julia, 6 Julia power, 7 Newton;\n";
        text += "                       --formula draws kind 8 (with c) or 9\n";
    } else {
        text += "                       5 smooth Julia, 6 Julia power, 7 Newton\n";
    }
    text += "  -e %d                exponent of kinds 3 and 6 (0)\n";
    text += "  -sx %lf -sy %lf      Julia constant (0, 0)\n";
    text += "  -i %d                iteration limit (256)\n";
    text += "  -b %lf               escape limit on |z|^2 (4.0)\n";
    text += "  -p %d                periodicity test, 0 off (1)\n";
    text += "  -x %lf -y %lf        view centre (-0.7, 0 or the kind's own), any number\n";
    text += "                       of digits\n";
    text += "  -r %lf               half the view's height (1.5), down to 2^-65536\n";
    text += "                       (about 5e-19729) for kinds 1 to 6\n";
    text += "  -c %d                colour preset 0 to 6 (0)\n";
    text += "  -m %f                colour intensity (1.0)\n";
    text += "  -a %d                colour cycling step (8" + unused + ")\n";
    text += "  -z %d                zoom animation mode 0 to 2 (1" + unused + ")\n";
    return text;
}

const char* zeltrixVersion()
{
    return ZELTRIX_VERSION;
}
