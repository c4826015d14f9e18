/*
 * Joins the viewer's shell to Qt in both directions: installQtPlatform hands the shell a table of
 * functions from here, and the widgets' event handlers and menu items call the shell back with
 * clicks, keys and command ids. Both sides share the global qtBackend, which holds the windows,
 * the picture and the menu state. A picture goes from presentFrame into the bitmap and reaches the
 * screen in a later paint event, where FrameView lends its painter to the drawing functions for as
 * long as paintWindow runs. The bitmap and the windows come from createMainWindow, so that call
 * goes before presenting or painting anything.
 */
#include "platform/qt/qt_backend.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLayout>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <vector>

#include "resources/icon_art.h"
#include "shell/platform.h"

QtBackend qtBackend;

namespace {

QString text(const std::string& utf8)
{
    // The length is passed along, so a zero byte inside the string does not end the text early.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Client coordinates as the Windows program receives them; events outside
// the client area are not delivered there (no mouse capture).
bool inside(const QPoint& p)
{
    // Zero is inside, the width and height are not: in an area 640 wide, x = 639 counts and x =
    // 640 does not.
    return p.x() >= 0 && p.y() >= 0 && p.x() < clientWidth() && p.y() < clientHeight();
}

uint16_t coordinate(int v)
{
    // Callers test inside() first; a negative value would wrap, -1 to 65535.
    return static_cast<uint16_t>(v);
}

// A menu opened with Alt and its letter and closed with Esc leaves the menu
// bar in its keyboard mode, where it would take the next keys; once no menu
// is open any more, the keys go back to the picture. Left and Right open the
// next menu before this runs, so they still walk the bar.
void leaveMenuBar(QMenuBar* bar)
{
    if (QApplication::activePopupWidget() != nullptr || !bar->hasFocus()) return;
    // sendEvent delivers before it returns and does not take ownership, so the event may live on
    // the stack.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &escape);
}

// Turns the flat menu table into nested menus with a stack: Popup pushes a menu, End pops it, and
// items and separators go to the one on top. The table must therefore be balanced, with each item
// inside a popup; Popup, Item, Popup, Item, End, End gives one menu holding an item and a submenu.
void buildMenu(QMenuBar* bar)
{
    std::vector<QMenu*> open;
    // Pointers and marks of an earlier menu bar must not survive into the new one.
    qtBackend.actions.clear();
    qtBackend.wanted.clear();
    for (std::size_t i = 0; i < menuTableSize; ++i) {
        const MenuEntry& entry = menuTable[i];
        switch (entry.kind) {
        case MenuEntryKind::Popup:
            if (open.empty()) {
                QMenu* menu = bar->addMenu(QString::fromUtf8(entry.text));
                // The zero timer puts the check off until control is back in the event loop. With
                // the bar as its context, a pending call is dropped if the bar is destroyed first.
                // Submenus need no such hook, since closing one leaves its top menu to report
                // later.
                QObject::connect(menu, &QMenu::aboutToHide, bar,
                                 [bar] { QTimer::singleShot(0, bar, [bar] { leaveMenuBar(bar); }); });
                open.push_back(menu);
            } else {
                open.push_back(open.back()->addMenu(QString::fromUtf8(entry.text)));
            }
            break;
        case MenuEntryKind::End: open.pop_back(); break;
        case MenuEntryKind::Separator: open.back()->addSeparator(); break;
        case MenuEntryKind::Item: {
            QAction* action = open.back()->addAction(QString::fromUtf8(entry.text));
            if (entry.shortcutKey != 0)
                action->setShortcut(QKeySequence(text(shortcutText(entry)), QKeySequence::PortableText));
            // Copied for the lambda, which runs long after this loop has ended.
            const int id = entry.id;
            qtBackend.actions[id] = action;
            // An item whose mark was never set reads as false, because the map creates the missing
            // entry. The mark is put back before the command runs, so a new mark set by the
            // command stands. setChecked does not emit triggered, so this does not call itself.
            QObject::connect(action, &QAction::triggered, [id, action] {
                // Qt toggles a checkable item by itself; the shell decides.
                action->setChecked(qtBackend.wanted[id]);
                handleCommand(id);
            });
            break;
        }
        }
    }
}

// Horizontal and vertical segments as the Windows pen draws them: from the
// start point up to, not including, the end point.
void drawSegment(QPainter& painter, LinePoint a, LinePoint b)
{
    // A segment of length zero covers no pixel, as its end point is left out.
    if (a.y == b.y) {
        if (a.x == b.x) return;
        // Running left, the end point is the smaller x and is skipped there: from 5 to 2 fills 3,
        // 4 and 5, while from 2 to 5 fills 2, 3 and 4. Joined segments thus paint a shared corner
        // once.
        const int from = a.x < b.x ? a.x : b.x + 1;
        const int to = a.x < b.x ? b.x - 1 : a.x;
        painter.fillRect(QRect(from, a.y, to - from + 1, 1), Qt::white);
    } else if (a.x == b.x) {
        const int from = a.y < b.y ? a.y : b.y + 1;
        const int to = a.y < b.y ? b.y - 1 : a.y;
        painter.fillRect(QRect(a.x, from, 1, to - from + 1), Qt::white);
    } else {
        // Slanted lines are left to Qt; a pen of width 0 stays one pixel wide under any scaling.
        painter.setPen(QPen(Qt::white, 0));
        painter.drawLine(a.x, a.y, b.x, b.y);
    }
}

bool createMainWindow()
{
    // Cleared so that a close of an earlier window does not end the new one at the first
    // pumpEvents.
    qtBackend.mainWindowGone = false;
    // Made before the window is shown, since a paint may come at once; it shows black until the
    // first presentFrame.
    qtBackend.bitmap = QImage(clientWidth(), clientHeight(), QImage::Format_RGB32);
    qtBackend.bitmap.fill(Qt::black);
    qtBackend.mainWindow = new MainWindow();
    qtBackend.mainWindow->show();
    return true;
}

void destroyMainWindow()
{
    // The formula window has no parent, so deleting the main window would leave it open.
    delete qtBackend.formulaWindow;
    qtBackend.formulaWindow = nullptr;
    delete qtBackend.mainWindow;
    qtBackend.mainWindow = nullptr;
    // The view and the menu actions were children of the main window and went with it; what still
    // points at them is dropped here.
    qtBackend.view = nullptr;
    qtBackend.actions.clear();
    qtBackend.wanted.clear();
}

bool pumpEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents alone does not carry out deferred deletions when no event loop is running.
    // Without this line a formula window closed by its user would linger, and the shell would not
    // hear that it is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return qtBackend.mainWindowGone;
}

void presentFrame(const uint32_t* frame)
{
    // Memory row j of the frame buffer is client line height - 1 - j.
    const int width = clientWidth();
    const int height = clientHeight();
    for (int j = 0; j < height; ++j) {
        const uint32_t* in = frame + static_cast<std::size_t>(j) * static_cast<std::size_t>(width);
        auto* out = reinterpret_cast<uint32_t*>(qtBackend.bitmap.scanLine(height - 1 - j));
        // Format_RGB32 expects the top byte to be 0xFF: 0x00102030 is stored as 0xFF102030.
        for (int i = 0; i < width; ++i) out[i] = in[i] | 0xFF000000u;
    }
}

void invalidate()
{
    // Only asks for a paint; several requests before the next paint event merge into one. Without
    // a view there is nothing to do.
    if (qtBackend.view != nullptr) qtBackend.view->update();
}

void blitBitmap()
{
    qtBackend.painter->drawImage(0, 0, qtBackend.bitmap);
}

void drawText(const std::string& utf8)
{
    // The painter is set only while a paint event runs, so this and the other drawing functions
    // may be called only from within paintWindow.
    QPainter& painter = *qtBackend.painter;
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::white);
    painter.setPen(Qt::black);
    // Drawing at a point does not break lines, so each is placed by itself. The point is the
    // baseline: with an ascent of 12 and a height of 15 the lines sit at 12, 27 and 42.
    const QStringList lines = text(utf8).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(
            QPoint(0, painter.fontMetrics().ascent() + static_cast<int>(i) * painter.fontMetrics().height()), lines[i]);
}

LinePoint textSize(const std::string& utf8)
{
    const QFontMetrics metrics = qtBackend.painter->fontMetrics();
    // Split as in drawText, so that the size matches what is drawn. An empty text still counts as
    // one line, of width 0.
    const QStringList lines = text(utf8).split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    return {width, static_cast<int32_t>(lines.size()) * metrics.height()};
}

void drawWhiteLines(const LinePoint* points, int32_t count)
{
    QPainter& painter = *qtBackend.painter;
    // drawSegment may change the pen; saving keeps that from later drawing. Fewer than two points
    // draw nothing.
    painter.save();
    for (int32_t i = 0; i + 1 < count; ++i) drawSegment(painter, points[i], points[i + 1]);
    painter.restore();
}

void setMenuCheck(int32_t id, bool checked)
{
    const auto found = qtBackend.actions.find(id);
    if (found == qtBackend.actions.end()) return;
    // Remembered apart from the action, because Qt flips the action's own state on a click before
    // the handler in buildMenu runs.
    qtBackend.wanted[id] = checked;
    // An item without a mark is not checkable either, so it shows no empty box and a click cannot
    // toggle it.
    found->second->setCheckable(checked);
    found->second->setChecked(checked);
}

void setMenuText(int32_t id, const std::string& utf8)
{
    const auto found = qtBackend.actions.find(id);
    if (found != qtBackend.actions.end()) found->second->setText(text(utf8));
}

void messageBox(QMessageBox::Icon icon, const std::string& caption, const std::string& body)
{
    QMessageBox box(icon, text(caption), text(body), QMessageBox::Ok);
    // Runs a nested event loop and returns once the box is closed.
    box.exec();
}

void warningBox(const std::string& caption, const std::string& body)
{
    messageBox(QMessageBox::Warning, caption, body);
}

void infoBox(const std::string& caption, const std::string& body)
{
    messageBox(QMessageBox::Information, caption, body);
}

void openFormula(const std::string& utf8)
{
    qtBackend.formulaWindow = new FormulaWindow(text(utf8));
    qtBackend.formulaWindow->show();
}

void raiseFormula()
{
    if (qtBackend.formulaWindow == nullptr) return;
    qtBackend.formulaWindow->raise();
    qtBackend.formulaWindow->activateWindow();
}

void closeFormula()
{
    // Deleting runs the destroyed handler at once, so the shell has been told before this returns.
    // With no window open it does nothing.
    delete qtBackend.formulaWindow;
    qtBackend.formulaWindow = nullptr;
}

void setTitle(const std::string& utf8)
{
    if (qtBackend.mainWindow != nullptr) qtBackend.mainWindow->setWindowTitle(text(utf8));
}

void setClipboard(const std::string& utf8)
{
    QGuiApplication::clipboard()->setText(text(utf8));
}

std::string clipboard()
{
    return QGuiApplication::clipboard()->text().toStdString();
}

QStringList nameFilters(FileKind kind, bool opening)
{
    // The order counts: askSavePath takes and gives back a filter as its position in this list.
    switch (kind) {
    case FileKind::Parameters:
        // Opening also offers PNG files, which can carry parameters in a text chunk.
        if (opening)
            return {QString::fromUtf8("Zeltrix-Parameter (*.zeltrix *.png)"), QString::fromUtf8("Alle Dateien (*)")};
        return {QString::fromUtf8("Zeltrix-Parameter (*.zeltrix)"), QString::fromUtf8("Alle Dateien (*)")};
    case FileKind::Picture: {
        QStringList names;
        for (const std::string& name : pictureFilterNames()) names.append(text(name));
        return names;
    }
    case FileKind::Movie: {
        QStringList names;
        for (const std::string& name : movieFilterNames()) names.append(text(name));
        return names;
    }
    }
    return {};
}

std::string askPath(QFileDialog& dialog)
{
    QString chosen;
    // Either way a cancelled dialog ends as an empty string, the caller's only sign of it.
    if (qtBackend.runFileDialog) {
        chosen = qtBackend.runFileDialog(dialog);
    } else if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        chosen = dialog.selectedFiles().front();
    }
    return chosen.toStdString();
}

std::string askSavePath(const std::string& title, const std::string& folder, const std::string& suggestedName,
                        FileKind kind, int32_t& filterIndex)
{
    QFileDialog dialog(qtBackend.mainWindow, text(title));
    if (!folder.empty()) dialog.setDirectory(text(folder));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = nameFilters(kind, false);
    dialog.setNameFilters(filters);
    // Added to a name typed without an ending: "spiral" becomes "spiral.png" for a picture.
    dialog.setDefaultSuffix(kind == FileKind::Picture ? QStringLiteral("png")
                            : kind == FileKind::Movie ? QStringLiteral("mp4")
                                                      : QStringLiteral("zeltrix"));
    // The filters must be set before one can be selected. An index outside the list leaves Qt's
    // own choice.
    if (filterIndex >= 0 && filterIndex < filters.size()) dialog.selectNameFilter(filters[filterIndex]);
    dialog.selectFile(text(suggestedName));
    std::string path = askPath(dialog);
    // Hands back the filter last selected, also after a cancel; for parameters the caller's index
    // stays untouched.
    if (kind != FileKind::Parameters) filterIndex = static_cast<int32_t>(filters.indexOf(dialog.selectedNameFilter()));
    return path;
}

std::string askOpenPath(const std::string& title, const std::string& folder, FileKind kind)
{
    QFileDialog dialog(qtBackend.mainWindow, text(title));
    if (!folder.empty()) dialog.setDirectory(text(folder));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(nameFilters(kind, true));
    return askPath(dialog);
}

// Milliseconds of the monotonic clock, wrapping at 32 bits.
uint32_t ticks()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Differences taken in 32-bit unsigned arithmetic stay right across the wrap: from 4294967290
    // to 5 is 11 milliseconds.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void sleepBriefly()
{
    QThread::msleep(1);
}

// Processes what comes, sleeping until there is something.
void waitForEvents()
{
    // Neither runs deferred deletions nor reports a closed window; pumpEvents does both.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace

FrameView::FrameView(QWidget* parent) : QWidget(parent)
{
    setFixedSize(clientWidth(), clientHeight());
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);  // every paint covers the whole area
}

void FrameView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Lent for this one call and taken back before the local painter ends, so no drawing function
    // can reach a dead painter.
    qtBackend.painter = &painter;
    paintWindow();
    qtBackend.painter = nullptr;
}

void FrameView::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton && inside(p)) leftButtonDown(coordinate(p.x()), coordinate(p.y()));
}

void FrameView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // A move has no button of its own, so the held ones are read from buttons().
    if (inside(p)) mouseMoved(coordinate(p.x()), coordinate(p.y()), (event->buttons() & Qt::LeftButton) != 0);
}

void FrameView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (!inside(p)) return;
    if (event->button() == Qt::LeftButton) leftButtonUp(coordinate(p.x()), coordinate(p.y()));
    if (event->button() == Qt::RightButton) rightButtonUp(coordinate(p.x()), coordinate(p.y()));
}

void FrameView::wheelEvent(QWheelEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (!inside(p)) return;
    // A notch is 120 eighths of a degree; finer wheels add up to one.
    qtBackend.wheelAngle += event->angleDelta().y();
    // Division rounds toward zero, so the rest keeps its sign: three turns of 50 make 150, which
    // gives one notch and leaves 30; -150 gives -1 and leaves -30.
    const int notches = qtBackend.wheelAngle / 120;
    qtBackend.wheelAngle -= notches * 120;
    if (notches != 0) mouseWheel(coordinate(p.x()), coordinate(p.y()), notches);
}

void FrameView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Plus: keyPressed(Key::Plus); break;
    case Qt::Key_Minus: keyPressed(Key::Minus); break;
    case Qt::Key_Backspace: keyPressed(Key::Backspace); break;
    case Qt::Key_Home: keyPressed(Key::Home); break;
    case Qt::Key_Left: keyPressed(Key::Left); break;
    case Qt::Key_Right: keyPressed(Key::Right); break;
    case Qt::Key_Up: keyPressed(Key::Up); break;
    case Qt::Key_Down: keyPressed(Key::Down); break;
    case Qt::Key_Escape: keyPressed(Key::Escape); break;
    case Qt::Key_I:
        // With Ctrl, Alt or Meta held the key is not ours and goes on to the parent; Shift and the
        // keypad flag do not count.
        if ((event->modifiers() & ~Qt::ShiftModifier & ~Qt::KeypadModifier) != Qt::NoModifier) {
            QWidget::keyPressEvent(event);
            return;
        }
        keyPressed((event->modifiers() & Qt::ShiftModifier) != 0 ? Key::FewerIterations : Key::MoreIterations);
        break;
    default: QWidget::keyPressEvent(event); return;
    }
}

MainWindow::MainWindow()
{
    setWindowTitle(QStringLiteral("Zeltrix"));
    setWindowIcon(zeltrixIcon());
    // A caption with the close box: no sizing, no minimise or maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    buildMenu(menuBar());
    qtBackend.view = new FrameView(this);
    qtBackend.view->setFocusPolicy(Qt::StrongFocus);  // the keys go to the picture
    // The window now owns the view and deletes it with itself.
    setCentralWidget(qtBackend.view);
    qtBackend.view->setFocus();
    // Ties the window to the size its menu bar and view need together, so it cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Accepting only hides the window; the object lives on until destroyMainWindow, and pumpEvents
    // passes the flag to its caller.
    event->accept();
    qtBackend.mainWindowGone = true;  // the quit message
}

FormulaWindow::FormulaWindow(const QString& initial) : QWidget(nullptr, Qt::Window)
{
    setWindowTitle(QString::fromUtf8("Formel eingeben"));
    setWindowIcon(zeltrixIcon());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(320, 72);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);
    // The close box deletes the window through a deferred deletion, which pumpEvents carries out.
    setAttribute(Qt::WA_DeleteOnClose);
    edit = new QLineEdit(this);
    // Qt's default of 32767 characters would cut a longer formula without a
    // word; the engine takes any length.
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setText(initial);
    edit->setGeometry(48, 8, 264, 24);
    button = new QPushButton(QString::fromUtf8("Erzeugen"), this);
    button->setGeometry(8, 40, 80, 24);
    button->setFocusPolicy(Qt::NoFocus);  // no keyboard navigation between the controls
    button->setAutoDefault(false);
    // The field's text leaves as Windows-1252, the encoding passed to formulaButtonPressed. Enter
    // takes this same path by way of the button's click.
    QObject::connect(button, &QPushButton::clicked,
                     [this] { formulaButtonPressed(windows1252FromUtf8(edit->text().toStdString())); });
    // Enter in the edit field presses "Erzeugen".
    QObject::connect(edit, &QLineEdit::returnPressed, button, &QPushButton::click);
    // Closing by the user and closeFormula both end here. The signal comes from the QObject
    // destructor, when the FormulaWindow part is already gone, so the handler touches only
    // globals. The pointer is cleared before the shell is told, so that a raiseFormula from there
    // finds no window.
    QObject::connect(this, &QObject::destroyed, [] {
        qtBackend.formulaWindow = nullptr;
        formulaWindowDestroyed();
    });
}

void FormulaWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(8, 10 + painter.fontMetrics().ascent()), QStringLiteral("f(z) = "));
}

QAction* qtMenuAction(int id)
{
    // Looked up with find, since operator[] would add a null action for an unknown id.
    const auto found = qtBackend.actions.find(id);
    return found == qtBackend.actions.end() ? nullptr : found->second;
}

QImage iconImage(int size)
{
    // The pixels lie row by row from the top: at size 16, the pixel x = 3, y = 2 is entry 2 * 16 +
    // 3 = 35.
    const std::vector<uint32_t> pixels = iconPixels(size);
    QImage image(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixel(
                x, y,
                pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)] |
                    0xFF000000u);
    return image;
}

QIcon zeltrixIcon()
{
    QIcon icon;
    // With several sizes at hand Qt can pick a fitting one instead of scaling a single picture.
    for (const int size : iconSizes) icon.addPixmap(QPixmap::fromImage(iconImage(size)));
    return icon;
}

QTranslator* installGermanTranslations()
{
    // Dates, sizes and file types in the dialogs as well.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Static because Qt keeps only a pointer to an installed translator. A second call finds it
    // loaded and skips the file.
    static QTranslator translator;
    if (!translator.isEmpty() ||
        translator.load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&translator);
        return &translator;
    }
    // The German locale set above stays in force even then.
    return nullptr;
}

void installQtPlatform()
{
    // Assigns the whole table at once, so a service not named here gets its default value. The
    // names must keep the order in which the struct declares them, as C++ demands of designated
    // initializers.
    platform = PlatformServices{
        .tickCount = ticks,
        .sleepOneMillisecond = sleepBriefly,
        .createMainWindow = createMainWindow,
        .destroyMainWindow = destroyMainWindow,
        .pumpEvents = pumpEvents,
        .presentFrame = presentFrame,
        .invalidate = invalidate,
        .blitBitmap = blitBitmap,
        .drawText = drawText,
        .drawWhiteLines = drawWhiteLines,
        .textSize = textSize,
        .setMenuCheck = setMenuCheck,
        .setMenuText = setMenuText,
        .warningBox = warningBox,
        .infoBox = infoBox,
        .openFormulaWindow = openFormula,
        .raiseFormulaWindow = raiseFormula,
        .closeFormulaWindow = closeFormula,
        .waitForEvents = waitForEvents,
        .setWindowTitle = setTitle,
        .setClipboardText = setClipboard,
        .clipboardText = clipboard,
        .askSavePath = askSavePath,
        .askOpenPath = askOpenPath,
    };
}
