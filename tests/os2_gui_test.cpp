// quorix in a GTK window under Xvfb, driven by xdotool: the menu bar and its
// commands, the file chooser, the window scale, the configuration and About
// dialogs. The states are read from the layer's report (QUORIX_UI_REPORT),
// not from pixels, except the bitmap controls' pictures. Screenshots of each
// dialog are kept under the build tree (gui-artefacts/). Each case runs this
// program again under xvfb-run and skips without xvfb-run, xdotool, xclip or
// import.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "config.h"
#include "dart.h"
#include "dialogs.h"
#include "modesetup.h"
#include "platform/profile.h"
#include "pngread.h"
#include "testutil.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// The test program shows pad 1's word as the colour of this row.
constexpr int kPad1Row = 40;

bool Installed(const std::string& tool) {
    return qrxtest::RunProgram({"sh", "-c", "command -v " + tool + " >/dev/null"}) == 0;
}

// Outside Xvfb: runs the current case again inside one and checks that it
// passed. True when the caller is the outer run.
bool OuterRun() {
    if (std::getenv("QRX_GUI_INNER")) return false;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string out = qrxtest::ScratchDir("gui_outer") + "/inner.txt";
    std::string err;
    const int rc = qrxtest::RunProgram({"env", "QRX_GUI_INNER=1", QRX_XVFB_RUN, "-a", "-s", "-screen 0 1280x1024x24",
                                        fs::read_symlink("/proc/self/exe").string(),
                                        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
                                       out, &err);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(rc, 0) << text.str() << err;
    return true;
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};

class Gui : public ::testing::Test {
protected:
    std::string dir, artefacts, report;
    pid_t quorix = 0;
    pid_t otherProgram = 0;  // another X client, when a case runs one
    size_t seen = 0;         // report lines looked at by the last wait

    void SetUp() override {
        if (std::string(QRX_XVFB_RUN).empty() || !Installed("xdotool") || !Installed("import") || !Installed("xclip"))
            GTEST_SKIP() << "xvfb-run, xdotool, xclip or import is missing";
        dir = qrxtest::ScratchDir("gui");
        artefacts = std::string(QRX_BINARY_DIR) + "/gui-artefacts";
        fs::create_directories(artefacts);
        report = dir + "/report.txt";
    }
    void TearDown() override {
        // SIGTERM closes quorix's window as the user would; a dialog left open
        // by a failed case can hold that up, and a second one ends at once.
        for (pid_t* pid : {&quorix, &otherProgram})
            if (*pid > 0) {
                kill(*pid, SIGTERM);
                const bool ended =
                    qrxtest::WaitUntil([&] { return waitpid(*pid, nullptr, WNOHANG) == *pid; }, 10000, 100);
                if (!ended) {
                    kill(*pid, SIGTERM);
                    waitpid(*pid, nullptr, 0);
                }
                *pid = 0;
            }
    }
    void Start(const std::vector<std::string>& args = {}) {
        fs::remove(report);
        seen = 0;
        std::vector<std::string> argv = {"env", "-C", dir, "QUORIX_UI=gtk", "QUORIX_AUDIO=null",
                                         "QUORIX_UI_REPORT=" + report,
                                         // In sanitizer builds: what the GTK stack keeps until exit is not ours.
                                         "LSAN_OPTIONS=suppressions=" QRX_SOURCE_DIR "/tests/support/lsan_gtk.supp",
                                         std::string(QRX_BINARY_DIR) + "/quorix"};
        argv.insert(argv.end(), args.begin(), args.end());
        quorix = Spawn(argv, dir + "/stderr.txt");
        ASSERT_GT(quorix, 0);
        ASSERT_TRUE(WaitFor("^client 256 239 "));
    }
    // Starts ARGV in the background, its standard error into ERRORS; its pid, or 0.
    static pid_t Spawn(std::vector<std::string> argv, const std::string& errors) {
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        if (posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    // Ends quorix through its menu; its exit status.
    int Exit() {
        Choose(100, 106);
        int status = -1;
        qrxtest::WaitUntil([&] { return waitpid(quorix, &status, WNOHANG) != 0; }, qrxtest::kPatienceMs, 100);
        quorix = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        std::ifstream in(report);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Waits (at most the patience) for a report line after those seen that
    // matches PATTERN; its match.
    bool WaitFor(const std::string& pattern, std::smatch* match = nullptr) {
        const std::regex re(pattern);
        const bool found = qrxtest::WaitUntil(
            [&] {
                const std::vector<std::string> lines = Lines();
                for (size_t n = seen; n < lines.size(); ++n) {
                    std::smatch m;
                    if (std::regex_search(lines[n], m, re)) {
                        seen = n + 1;
                        if (match) {
                            static std::string keep;
                            keep = lines[n];
                            std::regex_search(keep, *match, re);
                        }
                        return true;
                    }
                }
                return false;
            },
            qrxtest::kPatienceMs, 50);
        if (!found) ADD_FAILURE() << "no report line matching " << pattern;
        return found;
    }
    Rect Last(const std::string& pattern) {
        const std::regex re(pattern + " (-?\\d+) (-?\\d+) (\\d+) (\\d+)$");
        Rect r;
        for (const std::string& line : Lines()) {
            std::smatch m;
            if (std::regex_search(line, m, re))
                r = Rect{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
        }
        return r;
    }
    // The client area as the layer last reported it ("client W H X Y").
    Rect Client() {
        const Rect r = Last("^client");
        return Rect{r.w, r.h, r.x, r.y};
    }
    bool MenuState(int id) {
        bool enabled = false;
        const std::regex re("^menu " + std::to_string(id) + " ([01])$");
        for (const std::string& line : Lines()) {
            std::smatch m;
            if (std::regex_search(line, m, re)) enabled = m[1] == "1";
        }
        return enabled;
    }
    void Click(int x, int y) {
        qrxtest::RunProgram({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    }
    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> command = {"xdotool", "key", "--delay", "60"};
        command.insert(command.end(), keys.begin(), keys.end());
        qrxtest::RunProgram(command);
    }
    // Opens menu TOP and chooses ITEM in it.
    void Choose(int top, int item) {
        const Rect bar = Last("^menuitem " + std::to_string(top));
        Click(bar.cx(), bar.cy());
        // The items report their place when the menu first opens.
        Rect r;
        qrxtest::WaitUntil(
            [&] {
                r = Last("^menuitem " + std::to_string(item));
                return r.w > 0;
            },
            qrxtest::kPatienceMs, 100);
        ASSERT_GT(r.w, 0) << "menu item " << item << " never showed";
        std::this_thread::sleep_for(300ms);
        Click(r.cx(), r.cy());
    }
    std::string Shot(const std::string& name) {
        const std::string path = artefacts + "/" + name + ".png";
        std::this_thread::sleep_for(300ms);
        qrxtest::RunProgram({"import", "-window", "root", path});
        return path;
    }
    // A control of the dialog table on the screen, the dialog at DIALOG.
    static Rect Control(const Rect& dialog, const qplat::DialogTable& table, uint16_t id) {
        for (const auto& c : table.controls)
            if (c.id == id)
                return Rect{dialog.x + c.x * qplat::kDialogUnitPixels, dialog.y + c.y * qplat::kDialogUnitPixels,
                            c.width * qplat::kDialogUnitPixels, c.height * qplat::kDialogUnitPixels};
        return Rect{};
    }
    // Chooses ITEM of the Emulation menu and waits for the dialog TITLE; its
    // rectangle on the screen.
    Rect OpenDialog(int item, const std::string& title) {
        Choose(100, item);
        std::smatch m;
        if (!WaitFor("^dialog open \"" + title + "\" (\\d+) (\\d+) (\\d+) (\\d+)$", &m)) return Rect{};
        const Rect r{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
        EXPECT_EQ(r.x, (1280 - r.w) / 2);
        EXPECT_EQ(r.y, (1024 - r.h) / 2);
        return r;
    }
    // Emulation > Load ROM..., the path typed into the chooser; waits for the
    // game's menu state. SHOT names the chooser's screenshots.
    void LoadRom(const std::string& rom, const std::string& shot = "") {
        Choose(100, 101);
        ASSERT_TRUE(WaitFor("^chooser \"Open SNES ROM...\" "));
        std::this_thread::sleep_for(1s);
        if (!shot.empty()) Shot(shot);
        // The path goes in whole (pasted): typed key by key, the location
        // field's completion inserts its guesses between the keys.
        qrxtest::RunProgram({"sh", "-c", "printf %s \"$0\" | xclip -selection clipboard", rom});
        Keys({"ctrl+l", "ctrl+a", "ctrl+v"});
        std::this_thread::sleep_for(300ms);
        if (!shot.empty()) Shot(shot + "-typed");
        std::this_thread::sleep_for(300ms);
        Keys({"Return"});
        ASSERT_TRUE(WaitFor("^menu 104 0$"));
    }
    // Clicks a control: a check box on its box at the left, others in the middle.
    void ClickControl(const Rect& dialog, const qplat::DialogTable& table, uint16_t id) {
        const Rect r = Control(dialog, table, id);
        bool check = false;
        for (const auto& c : table.controls) check = check || (c.id == id && c.kind == qplat::ControlKind::Check);
        Click(check ? r.x + 10 : r.cx(), r.cy());
    }
    std::string Text(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<uint8_t> Stored(const char* application, const char* key) {
        std::vector<uint8_t> value;
        QplatProfile(dir + "/QUORIX.INI").Query(application, key, value);
        return value;
    }
    // Waits (at most the patience) until menu item ID was last reported
    // ENABLED or not.
    bool WaitForMenuState(int id, bool enabled) {
        if (qrxtest::WaitUntil([&] { return MenuState(id) == enabled; }, qrxtest::kPatienceMs, 50)) return true;
        ADD_FAILURE() << "menu item " << id << " never became " << (enabled ? "enabled" : "disabled");
        return false;
    }
    bool GameStopped() { return Text(dir + "/debug.log").find("Quorix exitting.") != std::string::npos; }
    // The id of the first X window whose name matches NAME (waits at most
    // the patience).
    std::string WindowNamed(const std::string& name) {
        std::string id;
        const bool found = qrxtest::WaitUntil(
            [&] {
                qrxtest::RunProgram({"xdotool", "search", "--name", name}, dir + "/search.txt");
                std::istringstream ids(Text(dir + "/search.txt"));
                return std::getline(ids, id) && !id.empty();
            },
            qrxtest::kPatienceMs, 50);
        if (!found) ADD_FAILURE() << "no window named " << name;
        return found ? id : "";
    }
    void Focus(const std::string& window) { qrxtest::RunProgram({"xdotool", "windowfocus", "--sync", window}); }
    // The client area in a screenshot of the desktop, as rows of RGB.
    std::vector<uint8_t> ClientPicture() {
        const std::string path = dir + "/client.png";
        qrxtest::RunProgram({"import", "-window", "root", path});
        uint32_t width = 0, height = 0;
        std::vector<uint8_t> rgb, client;
        const Rect c = Client();
        if (!qrxtest::ReadPngRgb(path, width, height, rgb) || c.w <= 0 || c.x < 0 || c.y < 0 ||
            static_cast<uint32_t>(c.x + c.w) > width || static_cast<uint32_t>(c.y + c.h) > height)
            return client;
        for (int y = 0; y < c.h; ++y) {
            const auto row = rgb.begin() + ((static_cast<ptrdiff_t>(c.y) + y) * width + c.x) * 3;
            client.insert(client.end(), row, row + c.w * 3);
        }
        return client;
    }
    // The colour of pad 1's row in a fresh screenshot.
    std::vector<uint8_t> Pad1Colour() {
        const std::vector<uint8_t> client = ClientPicture();
        const size_t at = (static_cast<size_t>(kPad1Row) * Client().w + 10) * 3;
        return client.size() >= at + 3 ? std::vector<uint8_t>(client.begin() + at, client.begin() + at + 3)
                                       : std::vector<uint8_t>{};
    }
    // Waits (at most the patience) until pad 1's colour is COLOUR, or
    // (WANTED false) is not.
    bool WaitForPad1(const std::vector<uint8_t>& colour, bool wanted) {
        return qrxtest::WaitUntil([&] { return (Pad1Colour() == colour) == wanted; }, qrxtest::kPatienceMs, 200);
    }
    // Waits (at most the patience) until the lit share of the client area
    // passes TEST; the last share seen.
    double WaitForLitShare(const std::function<bool(double)>& test) {
        double share = -1;
        qrxtest::WaitUntil(
            [&] {
                share = LitShare();
                return test(share);
            },
            qrxtest::kPatienceMs, 200);
        return share;
    }
    // The share of the client area that is not black, 0 to 1.
    double LitShare() {
        const std::vector<uint8_t> client = ClientPicture();
        size_t lit = 0;
        for (size_t i = 0; i + 2 < client.size(); i += 3) lit += (client[i] | client[i + 1] | client[i + 2]) != 0;
        return client.empty() ? 0.0 : static_cast<double>(lit) * 3 / static_cast<double>(client.size());
    }
    // The value a control of the configuration showed last.
    int ConfigValue(uint16_t id) {
        const std::regex re("^control \"Quorix for OS/2 Configuration\" " + std::to_string(id) + " .* value=(-?\\d+) ");
        int value = -1;
        for (const std::string& line : Lines()) {
            std::smatch m;
            if (std::regex_search(line, m, re)) value = std::stoi(m[1]);
        }
        return value;
    }
    // Waits (at most the patience) until the scroll bar's position is other
    // than FROM and has stayed for half a second; that position.
    int SettledScrollPosition(int from) {
        int now = from;
        qrxtest::WaitUntil(
            [&] {
                now = ConfigValue(IDC_BUFFER_SCROLL);
                return now != from;
            },
            qrxtest::kPatienceMs, 100);
        for (int last = -2; last != now;) {
            last = now;
            std::this_thread::sleep_for(500ms);
            now = ConfigValue(IDC_BUFFER_SCROLL);
        }
        return now;
    }
};

// The screenshot's pixels at the corners and the centre of RECT are the
// bitmap's, scaled to the rectangle.
void ExpectBitmapShown(const std::string& shot, const Rect& rect, const qplat::Bitmap& bitmap) {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(qrxtest::ReadPngRgb(shot, width, height, rgb));
    const qplat::Bitmap scaled = qplat::ScaleBitmap(bitmap, rect.w, rect.h);
    for (auto [x, y] :
         {std::pair{1, 1}, {rect.w - 2, 1}, {1, rect.h - 2}, {rect.w - 2, rect.h - 2}, {rect.w / 2, rect.h / 2}}) {
        const uint8_t* s = &rgb[(static_cast<size_t>(rect.y + y) * width + rect.x + x) * 3];
        const uint8_t* b = &scaled.rgb[(static_cast<size_t>(y) * scaled.width + x) * 3];
        EXPECT_EQ(std::vector<uint8_t>(s, s + 3), std::vector<uint8_t>(b, b + 3)) << x << "," << y;
    }
}

TEST_F(Gui, LoadThroughTheChooserScaleTheWindowAndStop) {
    if (OuterRun()) return;
    const std::string rom = qrxtest::RomPath("host_show");
    Start();
    EXPECT_TRUE(MenuState(101));
    EXPECT_FALSE(MenuState(102));
    LoadRom(rom, "file-chooser");
    for (int id : {102, 103, 204}) EXPECT_TRUE(MenuState(id)) << id;
    for (int id : {101, 104}) EXPECT_FALSE(MenuState(id)) << id;

    Choose(200, 202);
    ASSERT_TRUE(WaitFor("^client 512 478 "));
    std::string geometry;
    qrxtest::RunProgram({"sh", "-c", "xwininfo -id $(xdotool search --name 'Quorix for OS/2' | head -1)"},
                        dir + "/xwininfo.txt");
    geometry = Text(dir + "/xwininfo.txt");
    const Rect bar = Last("^menuitem 100");
    EXPECT_NE(geometry.find("Width: 512\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Height: " + std::to_string(478 + bar.h) + "\n"), std::string::npos) << geometry;
    Choose(200, 203);
    ASSERT_TRUE(WaitFor("^client 1024 956 "));
    Choose(200, 201);
    ASSERT_TRUE(WaitFor("^client 256 239 "));
    const Rect client = Client();
    EXPECT_EQ(client.w, 256);
    EXPECT_EQ(client.x, (1280 - 256) / 2);
    EXPECT_EQ(client.y, (1024 - 239 - bar.h) / 2 + bar.h);  // the window with its menu bar is centred

    Choose(100, 103);
    ASSERT_TRUE(WaitFor("^menu 104 1$"));
    for (int id : {102, 103, 204}) EXPECT_FALSE(MenuState(id)) << id;
    EXPECT_TRUE(MenuState(101));
    EXPECT_EQ(Exit(), 0);
    const std::vector<uint8_t> path = Stored("General options", "Path to SNES ROMs");
    EXPECT_EQ(std::string(path.begin(), path.end()), rom);

    // After a restart the chooser starts at the image chosen last.
    Start();
    Choose(100, 101);
    ASSERT_TRUE(WaitFor("^chooser \"Open SNES ROM...\" " + rom + "$"));
    Keys({"Escape"});
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(MenuState(101));
    EXPECT_EQ(Exit(), 0);
}

TEST_F(Gui, ConfigurationStoresStereoOffAndTheDepthChangeReachesTheDisplay) {
    if (OuterRun()) return;
    const qplat::DialogTable& table = ConfigDialogTable();
    Start();
    const Rect dialog = OpenDialog(104, "Quorix for OS/2 Configuration");
    ASSERT_GT(dialog.w, 0);
    const std::string shot = Shot("configuration");
    ExpectBitmapShown(shot, Control(dialog, table, IDC_JOYPAD_PICTURE), DrawJoypadBitmap());

    ClickControl(dialog, table, IDC_STEREO);
    ASSERT_TRUE(WaitFor("^control \"Quorix for OS/2 Configuration\" 104 checked=0 "));
    ClickControl(dialog, table, IDC_SIXTEEN_BIT);
    ASSERT_TRUE(WaitFor("^control \"Quorix for OS/2 Configuration\" 116 checked=0 enabled=0 "));
    ClickControl(dialog, table, 1);
    ASSERT_TRUE(WaitFor("^dialog closed \"Quorix for OS/2 Configuration\" 1$"));

    // The next game, now in 8 bits through the palette, looks as it does in
    // 16 bits (the headless run's frame), colour for colour at 5 bits each.
    const std::string rom = qrxtest::RomPath("host_show");
    const std::string sixteen = qrxtest::ScratchDir("gui_sixteen");
    std::ofstream(sixteen + "/script.txt") << "60 keyup 1\n61 close\n";
    fs::create_directories(sixteen + "/dump");
    ASSERT_EQ(qrxtest::RunProgram({"env", "-C", sixteen, "QUORIX_UI=headless", "QUORIX_SCRIPT=script.txt",
                                   "QUORIX_DUMP_DIR=dump", "QUORIX_AUDIO=null", std::string(QRX_BINARY_DIR) + "/quorix",
                                   rom}),
              0);
    uint32_t sw = 0, sh = 0;
    std::vector<uint8_t> frame;
    ASSERT_TRUE(qrxtest::ReadPngRgb(sixteen + "/dump/frame-000050.png", sw, sh, frame));
    LoadRom(rom);
    const Rect client = Client();
    const int rows[] = {kPad1Row, 120, 180, 220};
    // The rows' colours at 5 bits each, of the frame and of a screenshot.
    const auto coloursOf = [&](const std::vector<uint8_t>& rgb, uint32_t width, int x, int y) {
        std::vector<int> colours;
        for (int row : rows)
            for (int c = 0; c < 3; ++c)
                colours.push_back(rgb[(static_cast<size_t>(y + row) * width + x + 10) * 3 + c] >> 3);
        return colours;
    };
    const std::vector<int> want = coloursOf(frame, sw, 0, 0);
    std::vector<int> shown;
    qrxtest::WaitUntil(
        [&] {
            const std::string eight = Shot("eight-bit-game");
            uint32_t ew = 0, eh = 0;
            std::vector<uint8_t> screen;
            shown.clear();
            if (qrxtest::ReadPngRgb(eight, ew, eh, screen) && client.x >= 0 && client.y + 221 <= int(eh) &&
                client.x + 11 <= int(ew))
                shown = coloursOf(screen, ew, client.x, client.y);
            return shown == want;
        },
        qrxtest::kPatienceMs, 200);
    EXPECT_EQ(shown, want) << "rows 40, 120, 180 and 220, red, green and blue each";
    EXPECT_EQ(Exit(), 0);
    EXPECT_EQ(Stored("Sound options", "Stereo enabled"), std::vector<uint8_t>{0});
    EXPECT_EQ(Stored("Video options", "16 bit color"), std::vector<uint8_t>{0});
    EXPECT_NE(Text(dir + "/tsrkc_debug.log").find("Request to change video mode to 256 x 239 8bpp."),
              std::string::npos);
}

TEST_F(Gui, AKeyReassignedInTheDialogDrivesTheGame) {
    if (OuterRun()) return;
    const qplat::DialogTable& table = ConfigDialogTable();
    const std::string title = "^control \"Quorix for OS/2 Configuration\" 126 .* text=";
    Start();
    const Rect dialog = OpenDialog(104, "Quorix for OS/2 Configuration");
    ASSERT_GT(dialog.w, 0);
    const Rect list = Control(dialog, table, IDC_CONTROL_LIST);
    Click(list.x + 20, list.y + 8);  // the first row, "Pad 1 Up"
    std::vector<std::string> downs(11, "Down");
    Keys(downs);
    ASSERT_TRUE(WaitFor(title + "Current key is Enter\\.$"));
    ClickControl(dialog, table, IDC_CHANGE_KEY);
    ASSERT_TRUE(WaitFor(title + "Waiting for key/button\\.\\.\\.$"));
    Keys({"c"});
    ASSERT_TRUE(WaitFor(title + "Key C will be used\\.$"));
    Shot("configuration-key");
    ClickControl(dialog, table, 1);
    ASSERT_TRUE(WaitFor("^dialog closed \"Quorix for OS/2 Configuration\" 1$"));
    EXPECT_EQ(Exit(), 0);
    EXPECT_EQ(Stored("Keyboard options", "Pad 1 Start button"), std::vector<uint8_t>{0x2E});

    // The test program with that profile: C gives the Start colour, Enter none.
    std::ofstream(dir + "/script.txt") << "60 keydown 46\n80 keyup 46\n100 keydown 28\n120 keyup 1\n@6000 close\n";
    fs::create_directories(dir + "/dump");
    ASSERT_EQ(qrxtest::RunProgram({"env", "-C", dir, "QUORIX_UI=headless", "QUORIX_SCRIPT=script.txt",
                                   "QUORIX_DUMP_DIR=dump", "QUORIX_AUDIO=null", std::string(QRX_BINARY_DIR) + "/quorix",
                                   qrxtest::RomPath("host_show")}),
              0);
    auto padPixel = [&](int present) {
        char name[40];
        std::snprintf(name, sizeof name, "/dump/frame-%06d.png", present);
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> rgb;
        EXPECT_TRUE(qrxtest::ReadPngRgb(dir + name, w, h, rgb)) << name;
        const size_t at = (static_cast<size_t>(kPad1Row) * w + 10) * 3;
        return rgb.size() > at + 2 ? std::vector<uint8_t>(rgb.begin() + at, rgb.begin() + at + 3)
                                   : std::vector<uint8_t>{};
    };
    const std::vector<uint8_t> idle = padPixel(50);
    EXPECT_NE(padPixel(75), idle);   // C held: Start
    EXPECT_EQ(padPixel(95), idle);   // released
    EXPECT_EQ(padPixel(115), idle);  // Enter held: nothing any more
}

TEST_F(Gui, ModeSetupFindsBothModesWithTheToolBesideTheProgram) {
    if (OuterRun()) return;
    const qplat::DialogTable& table = ConfigDialogTable();
    Start();
    const Rect config = OpenDialog(104, "Quorix for OS/2 Configuration");
    ASSERT_GT(config.w, 0);
    ClickControl(config, table, IDC_MODE_SETUP);
    std::smatch m;
    ASSERT_TRUE(WaitFor("^dialog open \"Scitech Display Doctor Setup\" (\\d+) (\\d+) (\\d+) (\\d+)$", &m));
    const Rect setupDialog{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
    EXPECT_EQ(setupDialog.x, (1280 - setupDialog.w) / 2);
    ClickControl(setupDialog, ModeSetupDialogTable(), IDC_SDD_DIRECTORY);
    qrxtest::RunProgram({"xdotool", "type", "--delay", "20", QRX_BINARY_DIR});
    std::this_thread::sleep_for(300ms);
    Shot("mode-setup");
    ClickControl(setupDialog, ModeSetupDialogTable(), 1);
    ASSERT_TRUE(WaitFor("^box \"About to query available modes...\" "));
    Shot("mode-setup-question");
    Keys({"Return"});
    ASSERT_TRUE(WaitFor("^box \"No need to add new modes\" "));
    Shot("mode-setup-notice");
    Keys({"Return"});
    ASSERT_TRUE(WaitFor("^dialog closed \"Scitech Display Doctor Setup\" 1$"));
    ASSERT_TRUE(WaitFor("^control \"Quorix for OS/2 Configuration\" 129 checked=0 enabled=1 "));
    ClickControl(config, table, 2);
    ASSERT_TRUE(WaitFor("^dialog closed \"Quorix for OS/2 Configuration\" 2$"));
    EXPECT_EQ(Exit(), 0);
}

TEST_F(Gui, CancelAndEscLeaveTheSettingsAlone) {
    if (OuterRun()) return;
    const qplat::DialogTable& table = ConfigDialogTable();
    Start();
    const Rect dialog = OpenDialog(104, "Quorix for OS/2 Configuration");
    ASSERT_GT(dialog.w, 0);
    ClickControl(dialog, table, IDC_STEREO);
    ASSERT_TRUE(WaitFor("^control \"Quorix for OS/2 Configuration\" 104 checked=0 "));
    ClickControl(dialog, table, 2);
    ASSERT_TRUE(WaitFor("^dialog closed \"Quorix for OS/2 Configuration\" 2$"));
    Choose(100, 104);
    ASSERT_TRUE(WaitFor("^control \"Quorix for OS/2 Configuration\" 104 checked=1 "));
    Keys({"Escape"});
    ASSERT_TRUE(WaitFor("^dialog closed \"Quorix for OS/2 Configuration\" 2$"));
    EXPECT_EQ(Exit(), 0);
    EXPECT_FALSE(fs::exists(dir + "/QUORIX.INI"));
}

TEST_F(Gui, AboutOpensCentredShowsItsPictureAndGoesBackToTheAction) {
    if (OuterRun()) return;
    Start();
    const Rect dialog = OpenDialog(105, "About Quorix for OS/2");
    ASSERT_GT(dialog.w, 0);
    const std::string shot = Shot("about");
    ExpectBitmapShown(shot, Control(dialog, AboutDialogTable(), 101), DrawTitleBitmap());
    ClickControl(dialog, AboutDialogTable(), 1);
    ASSERT_TRUE(WaitFor("^dialog closed \"About Quorix for OS/2\" 1$"));
    EXPECT_EQ(Exit(), 0);
}

TEST_F(Gui, AltAndAMenusLetterOpenItWhileAGameHasTheKeyboard) {
    if (OuterRun()) return;
    Start({qrxtest::RomPath("host_show")});
    ASSERT_TRUE(WaitForMenuState(104, false));  // the game runs
    std::this_thread::sleep_for(1s);
    Keys({"alt+e", "a"});  // Emulation > About...
    ASSERT_TRUE(WaitFor("^dialog open \"About Quorix for OS/2\" "));
    Keys({"Return"});
    ASSERT_TRUE(WaitFor("^dialog closed \"About Quorix for OS/2\" 1$"));
    EXPECT_EQ(Exit(), 0);
}

TEST_F(Gui, EscThatClosesAMenuOrADialogLeavesTheGameRunning) {
    if (OuterRun()) return;
    Start({qrxtest::RomPath("demo")});
    ASSERT_TRUE(WaitForMenuState(104, false));  // Configuration is off while a game runs
    const struct {
        std::vector<std::string> keys;
        const char* shown;
    } ways[] = {
        {{"alt+v"}, "^menuitem 201 "},  // the Video menu shows its first item
        {{"alt+e", "a"}, "^dialog open \"About Quorix for OS/2\" "},
    };
    for (const auto& way : ways) {
        Keys(way.keys);
        ASSERT_TRUE(WaitFor(way.shown)) << way.keys[0];
        std::this_thread::sleep_for(500ms);
        Keys({"Escape"});
        EXPECT_GT(WaitForLitShare([](double share) { return share > 0.5; }), 0.5) << way.keys[0];
        std::this_thread::sleep_for(1s);
        EXPECT_FALSE(GameStopped()) << way.keys[0];
        EXPECT_FALSE(MenuState(104)) << way.keys[0];
    }
    Shot("menu-closed-by-esc");
    // The game's own Esc still powers it off, and the picture goes black.
    Keys({"Escape"});
    ASSERT_TRUE(WaitForMenuState(104, true));
    EXPECT_TRUE(GameStopped());
    EXPECT_EQ(WaitForLitShare([](double share) { return share == 0.0; }), 0.0);
    EXPECT_EQ(Exit(), 0);
}

TEST_F(Gui, KeysLetGoInAnotherWindowFreeTheirButtonsAndCommandNothing) {
    if (!Installed("xmessage")) GTEST_SKIP() << "xmessage is missing";
    if (OuterRun()) return;
    Start({qrxtest::RomPath("host_show")});
    ASSERT_TRUE(WaitForMenuState(104, false));
    otherProgram = Spawn({"xmessage", "-geometry", "+0+0", "another program"}, dir + "/xmessage.txt");
    ASSERT_GT(otherProgram, 0);
    const std::string window = WindowNamed("^Quorix for OS/2$"), elsewhere = WindowNamed("^xmessage$");
    Focus(window);
    std::this_thread::sleep_for(1s);
    const std::vector<uint8_t> idle = Pad1Colour();
    ASSERT_FALSE(idle.empty());
    qrxtest::RunProgram({"xdotool", "keydown", "Right", "keydown", "Escape"});
    EXPECT_TRUE(WaitForPad1(idle, false)) << "Right never showed";
    Focus(elsewhere);
    qrxtest::RunProgram({"xdotool", "keyup", "Right", "keyup", "Escape"});
    EXPECT_TRUE(WaitForPad1(idle, true)) << "Right stayed held";
    Shot("keys-let-go-elsewhere");
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(GameStopped());  // Esc let go elsewhere is no power-off
    EXPECT_FALSE(MenuState(104));
    Focus(window);
    Keys({"Escape"});
    EXPECT_TRUE(WaitForMenuState(104, true));
    EXPECT_EQ(Exit(), 0);
}

TEST_F(Gui, TheBufferScrollBarFollowsClicksDragsAndTheWheel) {
    if (OuterRun()) return;
    const qplat::DialogTable& table = ConfigDialogTable();
    constexpr int kStep = 256, kLow = 2, kHigh = 128;
    Start();
    const Rect dialog = OpenDialog(104, "Quorix for OS/2 Configuration");
    ASSERT_GT(dialog.w, 0);
    std::this_thread::sleep_for(500ms);
    // A first run shows the size the sound output uses when none is chosen.
    const int inUse = static_cast<int>(QrxAudioBufferBytes(0, 4));
    EXPECT_EQ(ConfigValue(IDC_BUFFER_SPIN), inUse);
    EXPECT_EQ(ConfigValue(IDC_BUFFER_SCROLL), inUse / kStep);
    Shot("buffer-first-run");

    const Rect bar = Control(dialog, table, IDC_BUFFER_SCROLL);
    // The position a place along the bar (0 to 1) stands for, roughly.
    const auto near = [&](double along) { return kLow + along * (kHigh - kLow); };
    const int threeQuarters = bar.x + bar.w * 3 / 4, oneQuarter = bar.x + bar.w / 4;
    Click(threeQuarters, bar.cy());  // the slider jumps there
    int position = SettledScrollPosition(inUse / kStep);
    EXPECT_GT(position, near(0.6));
    EXPECT_LT(position, near(0.9));
    EXPECT_EQ(ConfigValue(IDC_BUFFER_SPIN), position * kStep);

    qrxtest::RunProgram(
        {"xdotool", "mousemove", std::to_string(threeQuarters), std::to_string(bar.cy()), "mousedown", "1"});
    for (int x = threeQuarters; x >= oneQuarter; x -= 8)
        qrxtest::RunProgram({"xdotool", "mousemove", std::to_string(x), std::to_string(bar.cy())});
    qrxtest::RunProgram({"xdotool", "mouseup", "1"});
    position = SettledScrollPosition(position);
    EXPECT_GT(position, near(0.1));
    EXPECT_LT(position, near(0.4));
    EXPECT_EQ(ConfigValue(IDC_BUFFER_SPIN), position * kStep);

    // Each turn of the wheel is one step: up to the left, down to the right.
    const struct {
        const char* button;
        int turns, moved;
    } wheel[] = {{"4", 3, -3}, {"5", 1, 1}};
    for (const auto& w : wheel) {
        const int before = position;
        qrxtest::RunProgram({"xdotool", "mousemove", std::to_string(bar.cx()), std::to_string(bar.cy()), "click",
                             "--repeat", std::to_string(w.turns), "--delay", "150", w.button});
        position = SettledScrollPosition(before);
        EXPECT_EQ(position, before + w.moved) << "button " << w.button;
        EXPECT_EQ(ConfigValue(IDC_BUFFER_SPIN), position * kStep);
    }
    Shot("buffer-after-wheel");
    ClickControl(dialog, table, 1);
    ASSERT_TRUE(WaitFor("^dialog closed \"Quorix for OS/2 Configuration\" 1$"));
    EXPECT_EQ(Exit(), 0);
    const std::vector<uint8_t> stored = Stored("Sound options", "Audio buffer size");
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0] | stored[1] << 8 | stored[2] << 16 | stored[3] << 24, position * kStep);
}

}  // namespace
