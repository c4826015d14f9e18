#pragma once
// Rendering below the double limit. The reference orbits are computed once
// per view in exact fixed point and kept as doubles; each pixel follows its
// delta from them (perturbation), rebased to the start of a reference
// whenever the pixel comes closer to 0 than to the reference, and skips the
// stretches where its delta stays linear by bilinear approximation.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "base/complex.h"
#include "base/floatexp.h"
#include "render/bla_step.h"
#include "render/deep_view.h"
#include "render/params.h"

struct RenderJob;
struct DeepLanePixel;

// One reference orbit and its skip tables.
struct ReferenceOrbit {
    // Z_0 ... Z_(length - 1); the orbit stops after its first escaping
    // value, or at maxIterations, or at the first period the view resolves
    // (then Z_period is its last value, near 0, and the pixels rebase to
    // its start there). Shared by the renders of views with the same centre.
    std::shared_ptr<const std::vector<Complex>> z;
    // That period, 0 for an orbit that runs its full length; and the least
    // reach of a view for which the stop holds, |Z_period| / |dZ_period|.
    int32_t period = 0;
    FloatExp periodReach;
    // The cycle test at the rebase where the orbit ends: only for pixels
    // whose value there has a square below this (in doubles and with the
    // extended exponent).
    double cycleBelow = std::numeric_limits<double>::infinity();
    FloatExp wideCycleBelow{0.5, int64_t{1} << 40};
    // For the interior test, where the pixels rebase to this orbit: how much
    // the derivative of a pass along it from step 1 varies (deep.cpp).
    FloatExp bend{std::numeric_limits<double>::infinity(), floatexp::infiniteExponent};
    // Room for z, reserved by makeDeepRender when z is to be computed.
    std::shared_ptr<std::vector<Complex>> room;
    // Level k: the skips of shortestSkip<T>() << k steps, the j-th starting
    // at step 1 + j (shortestSkip<T>() << k). In doubles, and with the extended
    // exponent for the pixels whose deltas lie below the range of doubles.
    std::vector<std::vector<BlaStep<double>>> narrow;
    std::vector<std::vector<BlaStep<FloatExp>>> wide;
    // The end of the orbit past the tables' last skip, from step
    // 1 + tailFrom on, by shorter skips: tail level f of
    // shortestSkip<T>() >> (f + 1) steps down to 2, the j-th starting at
    // step 1 + tailFrom + j (its length). A periodic orbit's pixels pass
    // there once a period.
    std::vector<std::vector<BlaStep<double>>> narrowTail;
    std::vector<std::vector<BlaStep<FloatExp>>> wideTail;
    int64_t narrowTailFrom = 0;
    int64_t wideTailFrom = 0;
    // A periodic orbit's pixels right after a rebase: one skip over all of
    // it, from step 1 to its last value (wholeLength steps; 0 for none),
    // its single steps merged one by one, tried before the tables.
    BlaStep<double> narrowWhole{};
    BlaStep<FloatExp> wideWhole{};
    int64_t wholeLength = 0;
    // The narrow levels and tail levels as the lanes read them.
    std::vector<const BlaStep<double>*> narrowLevels;
    std::vector<int64_t> narrowSizes;
    std::vector<const BlaStep<double>*> narrowTailLevels;
    std::vector<int64_t> narrowTailSizes;
};

// What a deep job computes before its first row and reads in every row.
struct DeepRender {
    FractalParams params;
    DeepView view;
    FloatExp step;
    int32_t width = 0;
    int32_t pictureHeight = 0;
    // Whether the main orbit may stop at a period (useDeepPeriodStop).
    bool periodStop = true;
    // Bits after the binary point of the fixed-point reference.
    int64_t precision = 0;
    // The pixel deltas start below the range of doubles.
    bool wide = false;
    // Every pixel's c lies within |c| <= 2 (for the interior test).
    bool smallC = false;
    // Mandelbrot kinds: main is the orbit of 0 with the centre as c, and
    // rebased pixels return to its start. Julia kinds: main is the orbit of
    // the centre, start the orbit of 0, which rebased pixels follow.
    ReferenceOrbit main;
    ReferenceOrbit start;
    // The centre less the point whose orbit main is: 0, or, when the
    // centre's orbit escapes early, the offset of the nucleus of the
    // smallest-period minibrot in view, which never escapes. Every pixel's
    // dc is its offset from the centre plus this.
    FloatExp referenceX;
    FloatExp referenceY;

    // Pixels the interior test took as inside.
    std::atomic<int64_t> captured{0};
    // Skips over a whole period the pixels took.
    std::atomic<int64_t> wholeSkips{0};
    // The bytes makeDeepRender reserved for the references and tables.
    int64_t reservedBytes = 0;
    // Iterations of the references computed so far, of about total.
    std::atomic<int64_t> done{0};
    int64_t total = 0;
    // The first worker to take a row computes the references; the others
    // wait for ready (or failed, or the job's cancellation).
    std::atomic<bool> claimed{false};
    std::atomic<bool> ready{false};
    std::atomic<bool> failed{false};
    // Failed for want of memory (after makeDeepRender reserved what it could
    // foresee), not cut short.
    std::atomic<bool> outOfMemory{false};
    std::mutex lock;
    std::condition_variable finished;
};

// A deep render of the view, its references not yet computed; it takes the
// orbits of previous where they serve (the same kind, centre and orbit
// parameters, enough precision). It reserves the memory of the orbits it
// computes and of the tables up front, so that a reference that does not
// fit is refused here (std::bad_alloc, the refusal recorded) rather than
// failing while the render runs.
std::shared_ptr<DeepRender> makeDeepRender(const FractalParams& params, const DeepView& view, int32_t width,
                                           int32_t pictureHeight, const DeepRender* previous);
// A reference orbit that found no memory: its iterations and the bytes
// that were asked for.
struct DeepMemoryRefusal {
    int64_t iterations = 0;
    int64_t bytes = 0;
};
// The last refusal of makeDeepRender since the last call (iterations 0:
// none), cleared. For the message of a program that gives up.
DeepMemoryRefusal takeDeepMemoryRefusal();
// Computes what is missing of the references and the tables; false when
// cancelled or out of memory (failed is then set).
bool computeDeepReference(DeepRender& deep, const std::atomic<bool>* cancel);
// Waits for the references of the job; true when they are ready, false when
// they failed or the job was abandoned. The first caller computes them.
bool awaitDeepReference(RenderJob& job);
// Wakes the workers waiting for the references of an abandoned job.
void wakeDeepWaiters(DeepRender& deep);
// Row r of a deep job whose references are ready, by the scalar walk, or by
// the kernels in use once the pixels' deltas are doubles where the lanes are
// on (useDeepLanes); 0 when done, 1 when cut short. pixels: room for a row of lane pixels.
int32_t deepRow(RenderJob& job, int32_t row, std::vector<DeepLanePixel>& pixels);
// Whether the pixels take the bilinear skips (the default) or every step
// one by one, the plain form the skips are measured against.
void useDeepSkips(bool skips);
// Whether the reference orbit stops at the first period the view resolves
// (the default) or runs its full length, the plain form the stop is
// measured against.
void useDeepPeriodStop(bool stop);
// Whether the vector lanes take the pixels whose deltas are doubles; off by
// default, as one lane measures faster: each lane decides its own rebases
// and skips, and the vectors are loaded right after being written lane by
// lane. The same cells either way.
void useDeepLanes(bool lanes);
// Whether the tables end in the short skips over the orbit's end (the
// default) or in single steps there. The same cells either way.
void useDeepTailSkips(bool tails);
// Whether a periodic orbit's pixels may pass its whole period in one skip
// (the default) or by the tables' skips only.
void useDeepPeriodSkip(bool whole);
// Whether a pixel whose value at its rebases is provably drawn into an
// attracting cycle is taken as inside there (the default), or follows its
// orbit to the cycle test or the limit, the plain form it is measured
// against. The same cells either way.
void useDeepInteriorTest(bool test);
