// Views deeper than doubles resolve, rendered by the engine (perturbation
// against a reference orbit) and pixel by pixel in MPFR: the counts must
// agree. Where there is no MPFR, a hash of one deep picture stands in.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/big_real.h"
#include "base/floatexp.h"
#include "render/deep.h"
#include "render/deep_view.h"
#include "render/job.h"
#include "render/state.h"
#include "render/workers.h"

#if defined(ZELTRIX_MPFR)
#include "deep_reference.h"
#endif

namespace {

struct ComplexLiteral {
    const char* re;
    const char* im;
};

// Misiurewicz points and a nucleus, to 1024 digits where the views go that
// deep; each view reads its centre to below its pixel step. The Mandelbrot
// views: c with z_3 = z_4 (the root of c^3 + 2c^2 + 2c + 2 above the real
// axis). The cubic views: c^2 = e^(2 pi i / 3) - 1, so that z_2 = z_3 under
// z^3 + c. The Julia views, for c = i: sqrt(1 - 2i), whose orbit falls on the
// cycle -1 + i, -i without passing near 0.
constexpr ComplexLiteral misiurewiczQuadratic{
    "-0.2281554936539618192145720140991260067373983511745080323795979810844156630360130667574210427119704"
    "3726893958538681646990536062176833892949423854539054735363850360915142120852478891495524071829464980"
    "7399935999858816761369110006545501557947692511511536456576015194010539909276935504325707203927345237"
    "9232586677021329414507389117828053368682283030311810692018390043766105452290968625063621713426000399"
    "0446695327213627840679510004422290766134122949657645591146620162753330422048148775496362807895302618"
    "7850261570989092881659554117306269985411218195889782098003605611089721974816245165784273709499669760"
    "0381402953291653308276066660007806430340227016477940075075529686872846859013194048643289894275783835"
    "9733251511914112801558102101125119948315212521610294686930268651177344046925479489501985420909860317"
    "4784961930930987987301639769342285084670503314061151300990138098299183288689275835929296473401081428"
    "7869634316833256662053848704022319298816330526143575819109174960037530642281397913165944165116055769"
    "226781509883481215955579485",
    "1.11514250803993735974576463631501406818877809046795460362746803348104090929463551685725720068747652"
    "2887210032245103332467408949081745718845259984253013988800378961149845153818713558226744792671019403"
    "9382369014758821696953203973909890684815787539535821338393961954872257624275390143693700667406156058"
    "0512423684656097142409658190294727994514206561416205650335731026809118150692035442434830199061356228"
    "2661724556143925574718961496499013913603813202073017572732929441602374522978964336367714624229497900"
    "1016962575909370099746530406391679670608213547710322913848584911292605773719608386056532616480034499"
    "9410032620962286235955244417286102962530666896350656283962866224128766367742616988144348313999320997"
    "9423386697084792583814867530355836809784130447447099661746658156431141270565769337740250032119881962"
    "8427478714802305782022247964403373405421128313634738949252249312613003168119552660450072993417526739"
    "7836089280457279466666684472925783798732531317768088030069131371579568116993388809727069126966451091"
    "31507465790330465286127093"};

constexpr ComplexLiteral misiurewiczCubic{
    "0.34062501931660664019439424403783088897721010254912530311970263261451737734879523436309889492913997"
    "5317759460130571319972102258985648516678785020987543232005137724559654474662298990842181784879059644"
    "2109039655926024438112392387197270785544211312078231931407922255067611487612818143545275285753036705"
    "6555141991023326475371099795764604009496790493232330340412680217728020942614500905132218508760287170"
    "7297062048346881131386685911515510971378355159530248264482336245621812764983917729241771433076947323"
    "8402723343987914041678162240050408638221869369751662245036787592442845941764041995266174537013063854"
    "1225427687802280105425728472852816735386770179753716666436319702407626169040001601705428830935315507"
    "5273755150258727319497129424651994533499061894747783377327451207572379480078206830122342902327755258"
    "7088984145184091202433317719019965628348946102310730229857707401868018169613509459517875360823441095"
    "7219109805033945474936402451776152821447247210774521045980213727301035585476157348014309195614750659"
    "46235799712445739779539618",
    "1.27122987841870623913561299102106497672841432822677767821367914369348079134474419691467671602826319"
    "3339698518162663843728326245038164424332898286319560664588947322396657371401530267968950691893452770"
    "0571712003809231292205368581525859863376676655240443359592661903330133245688152158896891887950070201"
    "1143388281769347849655264292702935024698684736787430199143465281134978340029260759320915470820571367"
    "1668342665852300603116544350762973267563502713963152511177705087864296658965512196553386730471135995"
    "4484206092309913319606789891863535767267920041035340143629277046117204241974082601153315877866122092"
    "3201227523854798473557242494505701571653976653501579864917787749810184507409450978475544375347444848"
    "3395461741169329054737415831697202041781372383135493677357470603853402503283511262170044857479258852"
    "1407453152161349537690095164954085413843972121259961411282068459097138152853388527097184086817117157"
    "4024747188729367363596307553890784488049219885023287228917003642921207757090014933346583358122916590"
    "94319404430555919796106353"};

constexpr ComplexLiteral juliaPrePeriodic{
    "1.27201964951406896425242246173749149171560804184009624861664038253929757553606801183038421498846025"
    "8538514147636728026505710338118814835264921944845744618604334894549017111906593715472738455037630426"
    "4596631465742952781013111875226312593477927849020261299286984510634046364302841619182113539832835228"
    "5929641919272945192666479908610094800505274468249004066217456802539536429693254790794378637506112352"
    "5312469195530899429486540959312157997488795240921719828862314779899946268563481737097266623947607957"
    "5770283738409182019337099972434671595586211226016567881345163726465590121832116208863312993692759959"
    "7528207155496460105313816691125491065379052174550143343776455810499628734934067732465962878251506625"
    "7218978722585178234437813243973505118237524856467111427546247983283101615493470889549993548167537632"
    "4810836362977382436964412407193893262647338361352199569189747444105277756992462993135137137157587578"
    "2426051919061895545328866683834290705951306975615558180842748469317864727132750339635613295551022303"
    "72443039103397925173734542",
    "-0.7861513777574232860695585858429589295231220578377232376649019701011820476223109137119128891585081"
    "3556487901224414461130587546037047119302536450028096133829149924907809861535827239006118060034628432"
    "8287549412831254222167965617594682833985874045690585622110498242403884624309251393458880586722686341"
    "0424503551092410235954365817363443165848853599725927436981062289472324450583476610441771043067206878"
    "8451480434992566057559627985605610204981713933593749144969861528097277540268878468018395704143930454"
    "7082087908403478975599808842367250621129251112924819549636344041508762993020017974266101785241718945"
    "7109311658304756705585006351931338455381659480667592463477136904113109230488308026832761183881487450"
    "5779134150540168011909434524481481395587192002713377968673347381753516109453920120935776660193058510"
    "3498808597929639071526656004399416733941144137018782785467447923768412829632048185659174474337122103"
    "6684117050415762758957242091985020610569052695196450692563197698230485781570652024554943265358187550"
    "942458202181466321874728145"};

// A minibrot of period 401 about 3e-301 across, near the Misiurewicz point
// i: below the range of doubles, its pixels' deltas fall back to the scale of
// their dc at every period.
constexpr ComplexLiteral nucleus401{
    "0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000137274527415043024922627428966243386926854417843"
    "8016354376217795747465340918228065455333358244360919444440586174684667642883430956507894483172151029"
    "969522232952",
    "0.99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
    "9999999999999999999999999999999999999999999999999999589285501426060276090443119453062402153276953833"
    "6029899846141475070116986890211554428872991302517437811358233560934883705261724896708403969505261066"
    "281748012737"};

constexpr ComplexLiteral nucleus42{
    "-0.228155493653961819222365045860926445848994631542455777244520170842422582091682915232248731",
    "1.115142508039937359769572652954603022447340673024082713146094458460481345355468356736644375"};

// The view of a centre read to 96 bits below the pixel step of a picture
// 1024 rows high, far below that of the small pictures here.
DeepView viewOf(const ComplexLiteral& centre, const char* radius)
{
    DeepView view;
    view.radius = parseFloatExp(radius).value();
    const int64_t lastBit = deepStep(view, 1024).e - 96;
    // A little off the point, so that no pixel's orbit is the point's own,
    // whose escape (a Misiurewicz point's orbit never escapes) is decided by
    // bits far below the pixels.
    const BigReal offX = BigReal::fromFloatExp(view.radius * 0.0123);
    const BigReal offY = BigReal::fromFloatExp(view.radius * 0.0071);
    view.centreX = BigReal::parse(centre.re, lastBit).value() + offX;
    view.centreY = BigReal::parse(centre.im, lastBit).value() + offY;
    return view;
}

FractalParams paramsOf(FractalType type, int32_t exponent, double seedX, double seedY, int32_t maxIterations)
{
    FractalParams params;
    params.type = type;
    params.exponent = exponent;
    params.seedX = seedX;
    params.seedY = seedY;
    params.maxIterations = maxIterations;
    params.bailout = 4.0;
    params.periodicityCheck = 0;
    return params;
}

// The cells the engine renders for the view (deep when view is set, from
// the doubles otherwise), on four workers; empty after a failure.
std::vector<int32_t> engineCells(const FractalParams& params, const DeepView* view, double centreX, double centreY,
                                 double radius, int32_t width, int32_t height, int64_t* captured = nullptr,
                                 int64_t* wholeSkips = nullptr)
{
    FractalState state(width, height, 4);
    std::vector<int32_t> cells;
    if (initState(state) != 0) {
        ADD_FAILURE() << "no room for the state";
        shutdownState(state);
        return cells;
    }
    state.params = params;
    if (view != nullptr) {
        state.deepView = std::make_shared<DeepView>(*view);
        centreX = view->centreX.toDouble();
        centreY = view->centreY.toDouble();
        radius = toDouble(view->radius);
    }
    state.centreX = centreX;
    state.centreY = centreY;
    state.radius = radius;
    if (startRender(state) != 0) {
        ADD_FAILURE() << "startRender refused the view";
        shutdownState(state);
        return cells;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool complete = true;
    while (publishedRows(state) < height) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the render did not complete";
            complete = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (complete) {
        const RenderJob& job = *state.currentJob;
        cells.assign(job.cells, job.cells + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        if (captured != nullptr) *captured = job.deep ? job.deep->captured.load() : 0;
        if (wholeSkips != nullptr) *wholeSkips = job.deep ? job.deep->wholeSkips.load() : 0;
    }
    shutdownState(state);
    return cells;
}

// FNV-1a over the cells' bytes, low byte first.
uint64_t hashOf(const std::vector<int32_t>& cells)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const int32_t cell : cells) {
        const auto bits = static_cast<uint32_t>(cell);
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (bits >> shift) & 0xffu;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

// The hash of the cells of HashOfADeepPictureStaysPut, as every kernel set
// on Linux and on Windows renders them.
constexpr uint64_t deepPictureHash = 0x3d6049a51533dc75ull;

// The same bits on every platform and compiler: a picture at 1e-300 the
// Windows build must render exactly as the Linux build does.
TEST(DeepRender, HashOfADeepPictureStaysPut)
{
    const FractalParams params = paramsOf(Mandelbrot, 0, 0.0, 0.0, 2000);
    const DeepView view = viewOf(misiurewiczQuadratic, "1e-300");
    const std::vector<int32_t> cells = engineCells(params, &view, 0.0, 0.0, 0.0, 32, 24);
    ASSERT_EQ(cells.size(), 32u * 24u);
    const uint64_t hash = hashOf(cells);
    EXPECT_EQ(hash, deepPictureHash) << std::hex << "0x" << hash;
}

#if defined(ZELTRIX_SOURCE_DIR)

// "re" and "im" of one of the bench's view files.
std::pair<std::string, std::string> centreOf(const std::string& file)
{
    std::ifstream in(std::string(ZELTRIX_SOURCE_DIR) + "/bench/views/" + file);
    std::string re;
    std::string im;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("re ", 0) == 0) re = line.substr(3);
        if (line.rfind("im ", 0) == 0) im = line.substr(3);
    }
    return {re, im};
}

// The bench's minibrots, at the depths and limits of its views.
struct BenchMinibrot {
    const char* file;
    const char* radius;
    int32_t maxIterations;
};
const BenchMinibrot benchMinibrots[] = {{"nucleus63.txt", "1.2e-60", 20000},
                                        {"nucleus64.txt", "1e-61", 20000},
                                        {"nucleus308.txt", "1.2e-300", 100000},
                                        {"nucleus1024.txt", "1e-1001", 100000},
                                        {"nucleus3067.txt", "3.3e-3002", 200000}};

// The view of one for a picture this many rows high; false when its
// centre cannot be read.
bool minibrotView(const BenchMinibrot& v, int32_t height, DeepView& view)
{
    const auto [re, im] = centreOf(v.file);
    if (re.empty() || im.empty()) return false;
    view.radius = parseFloatExp(v.radius).value();
    const int64_t lastBit = deepStep(view, height).e - 96;
    view.centreX = BigReal::parse(re, lastBit).value();
    view.centreY = BigReal::parse(im, lastBit).value();
    return true;
}

// The interior test takes as inside only pixels that the walk without it
// takes so, at the limit or by the cycle test: cell for cell on the bench's
// minibrots, small; and it takes most of them, at every depth (not all:
// near the edge the cycle draws the pixels in too slowly for the few periods
// the limit allows).
TEST(DeepInterior, GivesTheCellsOfTheWalkWithoutIt)
{
    constexpr int32_t width = 64;
    constexpr int32_t height = 36;
    for (const BenchMinibrot& v : benchMinibrots) {
        DeepView view;
        ASSERT_TRUE(minibrotView(v, height, view)) << v.file;
        for (const int32_t cycles : {0, 1}) {
            FractalParams params = paramsOf(Mandelbrot, 0, 0.0, 0.0, v.maxIterations);
            params.periodicityCheck = cycles;
            useDeepInteriorTest(false);
            int64_t none = -1;
            const std::vector<int32_t> plain = engineCells(params, &view, 0.0, 0.0, 0.0, width, height, &none);
            useDeepInteriorTest(true);
            int64_t captured = 0;
            const std::vector<int32_t> tested = engineCells(params, &view, 0.0, 0.0, 0.0, width, height, &captured);
            ASSERT_EQ(plain.size(), static_cast<std::size_t>(width * height));
            EXPECT_EQ(none, 0);
            const auto inside = std::count(plain.begin(), plain.end(), 0);
            EXPECT_GT(inside, width * height / 20) << v.file;
            EXPECT_GE(captured * 3, inside * 2) << v.file << " with the cycle test " << cycles;
            EXPECT_EQ(tested, plain) << v.file << " with the cycle test " << cycles;
        }
    }
}

// A skip over the whole period gives the cells of the tables' skips, bit
// for bit, on the bench's minibrots, small, smooth, with the cycle test on
// and off (the pixels that take it follow the reference closely).
TEST(DeepInterior, ASkipOverTheWholePeriodGivesTheCellsOfTheTables)
{
    constexpr int32_t width = 64;
    constexpr int32_t height = 36;
    for (const BenchMinibrot& v : benchMinibrots) {
        DeepView view;
        ASSERT_TRUE(minibrotView(v, height, view)) << v.file;
        for (const int32_t cycles : {0, 1}) {
            FractalParams params = paramsOf(MandelbrotSmooth, 0, 0.0, 0.0, v.maxIterations);
            params.periodicityCheck = cycles;
            useDeepPeriodSkip(false);
            int64_t none = -1;
            const std::vector<int32_t> tables =
                engineCells(params, &view, 0.0, 0.0, 0.0, width, height, nullptr, &none);
            useDeepPeriodSkip(true);
            int64_t taken = 0;
            const std::vector<int32_t> whole =
                engineCells(params, &view, 0.0, 0.0, 0.0, width, height, nullptr, &taken);
            EXPECT_EQ(none, 0);
            EXPECT_GE(taken, width * height) << v.file;
            EXPECT_EQ(whole, tables) << v.file << " with the cycle test " << cycles;
            EXPECT_GT(std::set<int32_t>(whole.begin(), whole.end()).size(), 100u) << v.file;
        }
    }
}

#endif

#if defined(ZELTRIX_MPFR)

// The whole count of a cell: floor(cell / 16), which for the smooth kinds
// is the integer part of the smooth value.
int32_t wholeCount(int32_t cell)
{
    return cell >= 0 ? cell / 16 : -((-cell + 15) / 16);
}

// How two pictures of the same view differ, with the first pixels that do.
struct Difference {
    int32_t pixels = 0;
    int32_t unequal = 0;  // whole counts differ
    int32_t apart = 0;    // by more than one iteration, or inside against outside
    std::string where;
};

Difference compare(const std::vector<int32_t>& engine, const std::vector<int32_t>& reference, int32_t width)
{
    Difference d;
    d.pixels = static_cast<int32_t>(reference.size());
    std::ostringstream where;
    int32_t listed = 0;
    for (std::size_t k = 0; k < reference.size() && k < engine.size(); ++k) {
        const int32_t a = wholeCount(engine[k]);
        const int32_t b = wholeCount(reference[k]);
        if (a == b && (engine[k] == 0) == (reference[k] == 0)) continue;
        ++d.unequal;
        const bool far = (engine[k] == 0) != (reference[k] == 0) || a - b > 1 || b - a > 1;
        if (far) ++d.apart;
        if (listed < 12) {
            where << " (" << static_cast<int32_t>(k) % width << ", " << static_cast<int32_t>(k) / width << "): " << a
                  << (engine[k] == 0 ? " inside" : "") << " against " << b << (reference[k] == 0 ? " inside" : "")
                  << (far ? " far" : "") << ";";
            ++listed;
        }
    }
    d.where = where.str();
    return d;
}

// At least 99% of the pixels with the same count, at least 99.9% within one
// iteration and on the same side of the set.
void expectAgreement(const std::vector<int32_t>& engine, const std::vector<int32_t>& reference, int32_t width,
                     const std::string& name)
{
    ASSERT_EQ(engine.size(), reference.size()) << name;
    const Difference d = compare(engine, reference, width);
    EXPECT_LE(d.unequal * 100, d.pixels) << name << ": " << d.unequal << " of " << d.pixels
                                         << " pixels differ from the MPFR orbits (engine against MPFR at (column, "
                                            "row)):"
                                         << d.where;
    EXPECT_LE(d.apart * 1000, d.pixels) << name << ": " << d.apart << " of " << d.pixels
                                        << " pixels lie more than one iteration apart or on the other side:" << d.where;
}

int32_t referenceThreads()
{
    return static_cast<int32_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

// For c = i: sqrt(2)/2 (1 - i), which falls on 0 at the first step.
constexpr ComplexLiteral juliaCritical{
    "0.70710678118654752440084436210484903928483593768847403658833986899536623923105351942519376716382078"
    "6367506923115456148512462418027925368606322060748549",
    "-0.7071067811865475244008443621048490392848359376884740365883398689953662392310535194251937671638207"
    "86367506923115456148512462418027925368606322060748549"};

// For z^3 + i/2: the preimage e^(2 pi i / 3) beta of its repelling fixed
// point beta; 0.42i is an attracting one, so the view has inside pixels.
constexpr ComplexLiteral juliaCubic{
    "-0.3490865724341757298914189713496712106741284984544545229719965507862670933669745811922028625199920"
    "3995561403429582110257888092273875154755440722947516704944926322746507867347558080420667562912105254"
    "3211808529499272694538225789082930415566350139924888578121758883683580370569943671283821898683274520"
    "861486643198653397231366592",
    "1.02848947876584872324941305973298344440688576572516049585522865200874564337759541114764105729384114"
    "5709203499790620921966000623781549711770206311423634090864336186568658499175986479615205460676084033"
    "9301277735741096991586350391148142501376029132300663184766133918581838874606039511207256732254403006"
    "99897647681563863775279960"};

struct DeepCase {
    const char* name;
    FractalType type;
    int32_t exponent;
    double seedX, seedY;
    int32_t maxIterations;
    ComplexLiteral centre;
    const char* radius;
    int32_t width, height;
    int32_t distinct;  // whole counts the picture shows at least
    int32_t inside;    // pixels inside at least
    int64_t extraBits = 0;
};

const DeepCase deepCases[] = {
    {"mandelbrot20", Mandelbrot, 0, 0, 0, 1000, misiurewiczQuadratic, "1e-20", 48, 36, 12, 0},
    {"mandelbrot100", Mandelbrot, 0, 0, 0, 1000, misiurewiczQuadratic, "1e-100", 48, 36, 12, 0},
    {"smooth100", MandelbrotSmooth, 0, 0, 0, 1000, misiurewiczQuadratic, "1.7e-100", 48, 36, 12, 0},
    {"mandelbrot300", Mandelbrot, 0, 0, 0, 2000, misiurewiczQuadratic, "1e-300", 48, 36, 12, 0},
    {"mandelbrot1000", Mandelbrot, 0, 0, 0, 5000, misiurewiczQuadratic, "1e-1000", 32, 24, 12, 0},
    {"cubic20", MandelbrotPower, 3, 0, 0, 1000, misiurewiczCubic, "1e-20", 48, 36, 12, 0},
    {"cubic100", MandelbrotPower, 3, 0, 0, 1000, misiurewiczCubic, "1e-100", 48, 36, 12, 0},
    {"cubic300", MandelbrotPower, 3, 0, 0, 2000, misiurewiczCubic, "1e-300", 48, 36, 12, 0},
    {"cubic1000", MandelbrotPower, 3, 0, 0, 5000, misiurewiczCubic, "1e-1000", 32, 24, 10, 0},
    {"julia20", Julia, 0, 0.0, 1.0, 1000, juliaPrePeriodic, "1e-20", 48, 36, 12, 0},
    {"julia100", Julia, 0, 0.0, 1.0, 1000, juliaPrePeriodic, "1e-100", 48, 36, 12, 0},
    {"julia300", Julia, 0, 0.0, 1.0, 2000, juliaPrePeriodic, "1e-300", 48, 36, 12, 0},
    {"smoothJulia300", JuliaSmooth, 0, 0.0, 1.0, 2000, juliaPrePeriodic, "2.3e-300", 48, 36, 12, 0},
    // The orbit of the centre meets the critical point 0, where the
    // distances of the pixels from it are squared: the MPFR orbits need twice
    // the bits of the step there.
    {"juliaCritical100", Julia, 0, 0.0, 1.0, 1000, juliaCritical, "1e-100", 48, 36, 12, 0, 400},
    {"juliaCubic300", JuliaPower, 3, 0.0, 0.5, 2000, juliaCubic, "1e-300", 48, 36, 8, 100},
    {"julia1000", Julia, 0, 0.0, 1.0, 5000, juliaPrePeriodic, "1e-1000", 32, 24, 12, 0},
    // The minibrot of period 42: the reference orbit of its nucleus comes
    // back to 0 every 42 iterations.
    {"minibrot40", Mandelbrot, 0, 0, 0, 4000, nucleus42, "5e-40", 48, 36, 100, 100},
    {"minibrot300", MandelbrotSmooth, 0, 0, 0, 5000, nucleus401, "4e-301", 32, 24, 40, 40},
};

void PrintTo(const DeepCase& c, std::ostream* out)
{
    *out << c.name;
}

class DeepViews : public testing::TestWithParam<DeepCase> {};

// The engine's deep picture against the MPFR orbits of every pixel.
TEST_P(DeepViews, EngineAgreesWithMpfr)
{
    const DeepCase& c = GetParam();
    const FractalParams params = paramsOf(c.type, c.exponent, c.seedX, c.seedY, c.maxIterations);
    const DeepView view = viewOf(c.centre, c.radius);
    const std::vector<int32_t> engine = engineCells(params, &view, 0.0, 0.0, 0.0, c.width, c.height);
    const std::vector<int32_t> reference =
        referenceCells(params, view, c.width, c.height, referenceThreads(), c.extraBits);
    expectAgreement(engine, reference, c.width, c.name);
    // With the cycle test, as the viewer draws by default: the pixels it
    // takes as inside must be inside.
    FractalParams periodic = params;
    periodic.periodicityCheck = 1;
    const std::vector<int32_t> cycling = engineCells(periodic, &view, 0.0, 0.0, 0.0, c.width, c.height);
    expectAgreement(cycling, reference, c.width, std::string(c.name) + " with the cycle test");
}

// The views show something: many different counts (and the minibrot
// inside pixels), not one colour that any wrong renderer could match. And
// the MPFR orbits carry bits enough: 256 more change no cell of a sample
// spread over the picture.
TEST_P(DeepViews, MpfrPictureShowsSomethingAndHoldsWithMoreBits)
{
    const DeepCase& c = GetParam();
    const FractalParams params = paramsOf(c.type, c.exponent, c.seedX, c.seedY, c.maxIterations);
    const DeepView view = viewOf(c.centre, c.radius);
    const std::vector<int32_t> cells = referenceCells(params, view, c.width, c.height, referenceThreads(), c.extraBits);
    std::set<int32_t> counts;
    int32_t inside = 0;
    for (const int32_t cell : cells) {
        counts.insert(wholeCount(cell));
        if (cell == 0) ++inside;
    }
    EXPECT_GE(static_cast<int32_t>(counts.size()), c.distinct) << c.name;
    EXPECT_GE(inside, c.inside) << c.name;
    // Escapes everywhere but in the minibrot: the limit is not what shapes
    // the picture.
    if (c.inside == 0) {
        EXPECT_LE(inside * 100, static_cast<int32_t>(cells.size())) << c.name;
    }
    for (int32_t k = 0; k < 12; ++k) {
        const int32_t column = (k * 7 + 3) % c.width;
        const int32_t row = (k * 5 + 2) % c.height;
        EXPECT_EQ(referenceCell(params, view, c.width, c.height, column, row, c.extraBits + 256),
                  cells[static_cast<std::size_t>(row) * c.width + column])
            << c.name << " at (" << column << ", " << row << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Locations, DeepViews, testing::ValuesIn(deepCases),
                         [](const testing::TestParamInfo<DeepCase>& one) { return std::string(one.param.name); });

// The centre of the minibrot view is its nucleus: z_42 vanishes there,
// Newton's method finds it again from 45 digits of it, and the minibrot is
// about as large as the view.
TEST(DeepLocations, MinibrotCentreIsANucleus)
{
    const ComplexText nucleus{nucleus42.re, nucleus42.im};
    EXPECT_LT(nucleusResidue(nucleus, 42, 600).e, -220);
    const ComplexText rough{nucleus.re.substr(0, 48), nucleus.im.substr(0, 47)};
    EXPECT_GT(nucleusResidue(rough, 42, 600).e, -150);
    const ComplexText again = minibrotNucleus(rough, 42, 600, 80);
    EXPECT_EQ(nucleus.re.substr(0, 75), again.re.substr(0, 75));
    EXPECT_EQ(nucleus.im.substr(0, 74), again.im.substr(0, 74));
    const FloatExp size = minibrotSize(nucleus, 42, 600);
    EXPECT_GT(size.e, -136);  // 1e-41
    EXPECT_LT(size.e, -126);  // 1e-38
}

// The Julia kinds at the seeds whose critical orbit is superattracting: 0
// (fixed) and -1 (the cycle 0, -1). Orbits drawn to it square their
// distance from it every period, so their deltas fall far below every
// exponent within a few hundred steps. Inside, drawn to 0 or the cycle, and
// for seed 0 on the unit circle, the boundary of its set.
struct CriticalSeedCase {
    FractalType type;
    int32_t exponent;
    double seedX;
    ComplexLiteral centre;
    const char* radius;
    int32_t maxIterations;
};

std::vector<CriticalSeedCase> criticalSeedCases()
{
    struct Kind {
        FractalType type;
        int32_t exponent;
    };
    struct Depth {
        const char* radius;
        int32_t maxIterations;  // beyond the escape of the circle's outside
    };
    struct Seed {
        double x;
        ComplexLiteral centre;
    };
    std::vector<CriticalSeedCase> cases;
    for (const Kind kind : {Kind{Julia, 0}, Kind{JuliaSmooth, 0}, Kind{JuliaPower, 3}})
        for (const Seed seed : {Seed{0.0, {"0.3", "0.2"}}, Seed{0.0, {"0.6", "0.8"}}, Seed{-1.0, {"0.3", "0.2"}}})
            for (const Depth depth :
                 {Depth{"1e-250", 1000}, Depth{"1e-300", 1200}, Depth{"1e-1000", 3500}, Depth{"1e-10000", 100}})
                cases.push_back({kind.type, kind.exponent, seed.x, seed.centre, depth.radius, depth.maxIterations});
    return cases;
}

std::string nameOf(const CriticalSeedCase& c)
{
    std::string name = std::string(c.type == Julia         ? "julia"
                                   : c.type == JuliaSmooth ? "smoothJulia"
                                                           : "juliaCubic") +
                       (c.seedX == 0.0 ? "Seed0" : "SeedMinus1") + (c.centre.re[2] == '6' ? "OnTheCircleAt" : "At") +
                       (c.radius + 3);
    return name;
}

void PrintTo(const CriticalSeedCase& c, std::ostream* out)
{
    *out << nameOf(c);
}

class CriticalSeeds : public testing::TestWithParam<CriticalSeedCase> {};

TEST_P(CriticalSeeds, EngineAgreesWithMpfr)
{
    const CriticalSeedCase& c = GetParam();
    const DeepView view = viewOf(c.centre, c.radius);
    constexpr int32_t width = 8;
    constexpr int32_t height = 6;
    const std::vector<int32_t> reference = referenceCells(paramsOf(c.type, c.exponent, c.seedX, 0.0, c.maxIterations),
                                                          view, width, height, referenceThreads());
    for (const int32_t cycleTest : {0, 1}) {
        FractalParams params = paramsOf(c.type, c.exponent, c.seedX, 0.0, c.maxIterations);
        params.periodicityCheck = cycleTest;
        const std::vector<int32_t> engine = engineCells(params, &view, 0.0, 0.0, 0.0, width, height);
        ASSERT_EQ(engine.size(), reference.size());
        for (std::size_t k = 0; k < engine.size(); ++k)
            EXPECT_EQ(wholeCount(engine[k]), wholeCount(reference[k]))
                << nameOf(c) << " cycle test " << cycleTest << " at " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, CriticalSeeds, testing::ValuesIn(criticalSeedCases()),
                         [](const testing::TestParamInfo<CriticalSeedCase>& one) { return nameOf(one.param); });

struct ShallowCase {
    const char* name;
    FractalType type;
    int32_t exponent;
    double seedX, seedY;
    double centreX, centreY;
    int32_t maxIterations;
};

// Views doubles resolve, on the boundary, with limits low enough that the
// double orbits stay right (longer ones near the boundary lose their bits).
const ShallowCase shallowCases[] = {
    {"mandelbrot", Mandelbrot, 0, 0, 0, -0.295465883938127, 0.6456047346386088, 250},
    {"smooth", MandelbrotSmooth, 0, 0, 0, -0.295465883938127, 0.6456047346386088, 250},
    {"cubic", MandelbrotPower, 3, 0, 0, 0.3406250193166066, 1.2712298784187062, 250},
    {"quartic", MandelbrotPower, 4, 0, 0, 0.6165696252028027, 0.5193294310547966, 120},
    {"julia", Julia, 0, 0.0, 1.0, 1.2720196495140690, -0.7861513777574233, 250},
    {"smoothJulia", JuliaSmooth, 0, -0.123, 0.745, 0.23405283026591397, 0.29494359740050624, 250},
    {"juliaPower", JuliaPower, 3, 0.1, 0.5, 0.7879555218535438, 0.33314225130696773, 250},
};

void PrintTo(const ShallowCase& c, std::ostream* out)
{
    *out << c.name;
}

class ShallowViews : public testing::TestWithParam<ShallowCase> {};

// The MPFR side, against the double engine where doubles suffice: the
// geometry, the start, the map, the escape test and the cells are right.
TEST_P(ShallowViews, MpfrAgreesWithTheDoubleEngine)
{
    const ShallowCase& c = GetParam();
    const FractalParams params = paramsOf(c.type, c.exponent, c.seedX, c.seedY, c.maxIterations);
    constexpr double radius = 1e-3;
    DeepView view;
    view.centreX = BigReal::fromDouble(c.centreX);
    view.centreY = BigReal::fromDouble(c.centreY);
    view.radius = toFloatExp(radius);
    const std::vector<int32_t> engine = engineCells(params, nullptr, c.centreX, c.centreY, radius, 48, 36);
    const std::vector<int32_t> reference = referenceCells(params, view, 48, 36, referenceThreads());
    expectAgreement(engine, reference, 48, c.name);
    std::set<int32_t> counts(reference.begin(), reference.end());
    EXPECT_GE(counts.size(), 10u) << c.name << ": too plain a view to show anything";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ShallowViews, testing::ValuesIn(shallowCases),
                         [](const testing::TestParamInfo<ShallowCase>& one) { return std::string(one.param.name); });

#endif

}  // namespace
