#pragma once
// The Qt 6 back-end: fills `platform` with Qt's services and owns the
// windows. Supports: fixed-size main window with a native menu bar (check
// marks, changing labels), the overlays, modal warning and "Info" boxes, the
// formula window, polling main loop, clean exit on close, the keys, the
// wheel, the shortcuts and mnemonics of the menu, the clipboard, the file
// dialogs in German and in the folder the shell names.

#include <QImage>
#include <QMainWindow>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

class QAction;
class QIcon;
class QTranslator;
class QFileDialog;
class QLineEdit;
class QPainter;
class QPushButton;

// The picture and its overlays; exactly clientWidth() x clientHeight().
class FrameView : public QWidget {
public:
    explicit FrameView(QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class MainWindow : public QMainWindow {
public:
    MainWindow();

protected:
    void closeEvent(QCloseEvent* event) override;
};

class FormulaWindow : public QWidget {
public:
    explicit FormulaWindow(const QString& text);
    QLineEdit* edit;
    QPushButton* button;

protected:
    void paintEvent(QPaintEvent*) override;
};

// Everything the back-end keeps, in one place.
struct QtBackend {
    MainWindow* mainWindow = nullptr;
    FrameView* view = nullptr;
    FormulaWindow* formulaWindow = nullptr;
    QImage bitmap;
    QPainter* painter = nullptr;  // while paintWindow runs
    bool mainWindowGone = false;
    std::map<int, QAction*> actions;  // the menu items by command id
    std::map<int, bool> wanted;       // the check marks the shell has set
    int wheelAngle = 0;               // eighths of a degree not yet a whole notch
    // Runs a set-up file dialog and gives the path chosen, empty when
    // cancelled; empty function: the dialog's own modal loop. Tests answer
    // here instead.
    std::function<QString(QFileDialog&)> runFileDialog;
};

extern QtBackend qtBackend;

// Fills `platform`; call after the QApplication exists.
void installQtPlatform();
QAction* qtMenuAction(int id);
// The icon at size x size pixels, and the window icon of every size.
QImage iconImage(int size);
QIcon zeltrixIcon();
// Qt's own texts (the file dialogs' buttons and labels, the keys' names)
// in German, from Qt's translations, and the German locale for dates and
// sizes; nullptr when the translations are not installed.
QTranslator* installGermanTranslations();
