// The property sheet and its pages, driven through the headless sheet of the
// POSIX platform layer as a user would drive the real one.
#include "host/property_sheet.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "host/settings.h"
#include "platform/posix/sheet/sheet_driver.h"
#include "platform/win32.h"
#include "res/resource.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Step = std::function<void(HWND sheet)>;

// Each of these three arrays names the six controls of one setting that are enabled or disabled as
// a block when the mode changes. ExpectGroupEnabled demands the same state of all six, so a
// control added to a group on the page goes unchecked until it is added here too.
const int kFrameControls[] = {IDC_FRAME_TRACKBAR, IDC_FRAME_EDIT, IDC_FRAME_CAPTION,
                              IDC_FRAME_LOW,      IDC_FRAME_HIGH, IDC_FRAME_UNITS};
const int kCountControls[] = {IDC_COUNT_TRACKBAR, IDC_COUNT_EDIT, IDC_COUNT_CAPTION,
                              IDC_COUNT_LOW,      IDC_COUNT_HIGH, IDC_COUNT_UNITS};
const int kSpeedControls[] = {IDC_SPEED_TRACKBAR, IDC_SPEED_EDIT, IDC_SPEED_CAPTION,
                              IDC_SPEED_LOW,      IDC_SPEED_HIGH, IDC_SPEED_UNITS};

// The Options page's control names as resource.h spells them, for messages and logs.
#define CONTROL_NAME(text, id, window_class, style, x, y, width, height) {id, #id},
// The control list of the page is expanded with CONTROL_NAME, so each entry becomes an {id,
// "IDC_..."} pair. The # operator takes the argument as it is spelled, before it is replaced by
// its number, which is what keeps the symbolic name.
const std::map<int, std::string> kOptionsControlNames = {TOVRIK_OPTIONS_CONTROLS(CONTROL_NAME)};
#undef CONTROL_NAME

// Falls back to the decimal number for an id that is not in the Options list, such as that of a
// control on the About page, so a log line always has something to print.
std::string ControlName(int id) {
  auto found = kOptionsControlNames.find(id);
  return found == kOptionsControlNames.end() ? std::to_string(id) : found->second;
}

// Plays the user: one step for each action, then done.
class ScriptDriver : public SheetDriver {
 public:
  // The steps are taken over by value. Lambdas among them may still capture a test's locals by
  // reference, which holds because the sheet runs and closes while those locals are alive.
  explicit ScriptDriver(std::vector<Step> steps) : steps_(std::move(steps)) {}

  // Both hooks are optional. The test for an empty function is needed because calling an empty
  // std::function throws std::bad_function_call.
  void Opened(const PROPSHEETHEADERA& header) override {
    if (on_open) on_open(header);
  }
  // Sees a message before the window's own procedure has handled it.
  // OkAfterOpeningOptionsSavesTwiceWithTheSameValues depends on that order: at the first PSN_APPLY
  // it still finds animate_pos unsaved.
  void Delivered(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override {
    if (on_message) on_message(window, message, wparam, lparam);
  }
  // Returns false once the script has run out, which is how a script without PressOk or
  // PressCancel ends. An empty script returns false on the first call.
  bool Act(HWND sheet) override {
    if (next_ == steps_.size()) return false;
    // The index moves on before the step's body runs, so a step is never played twice, even if it
    // leads to another Act call.
    steps_[next_++](sheet);
    return true;
  }

  std::function<void(const PROPSHEETHEADERA&)> on_open;
  std::function<void(HWND, UINT, WPARAM, LPARAM)> on_message;

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
};

// The lookups below all go through the page now showing. A step that reads or works an Options
// control therefore needs SelectOptions earlier in its script.
HWND Page(HWND sheet) { return SheetCurrentPage(sheet); }

// Reads what the control displays, not the setting behind it. The two can differ: typing "31" in
// the speed box shows 31 while the position is 30. Texts of 64 characters or more are cut to fit.
std::string Text(HWND sheet, int id) {
  char text[64];
  GetDlgItemTextA(Page(sheet), id, text, sizeof text);
  return text;
}

// Asks the trackbar itself for its position, so that tests can tell a thumb that has moved from a
// setting that has not followed it, as after the End key.
LRESULT TrackbarPosition(HWND sheet, int id) {
  return SendDlgItemMessageA(Page(sheet), id, TBM_GETPOS, 0, 0);
}

bool Enabled(HWND sheet, int id) { return IsWindowEnabled(GetDlgItem(Page(sheet), id)) != 0; }

bool Checked(HWND sheet, int id) { return IsDlgButtonChecked(Page(sheet), id) == BST_CHECKED; }

// Taking the array by reference lets the compiler deduce N, so the loop covers the whole group. A
// mismatch names the control, since the line number alone would be the same for all six.
template <size_t N>
void ExpectGroupEnabled(HWND sheet, const int (&ids)[N], bool enabled) {
  for (int id : ids) EXPECT_EQ(Enabled(sheet, id), enabled) << ControlName(id);
}

// Pages are counted from zero, so 1 is Options, after About at 0. A failed ASSERT_TRUE leaves only
// this lambda: the failure is recorded, but the script goes on with its next step.
Step SelectOptions() {
  return [](HWND sheet) { ASSERT_TRUE(SheetSelectPage(sheet, 1)); };
}

Step PressOk() {
  return [](HWND sheet) { ASSERT_TRUE(SheetPressOk(sheet)); };
}

Step PressCancel() {
  return [](HWND sheet) { ASSERT_TRUE(SheetPressCancel(sheet)); };
}

// Copies the value in the machine's own byte order. The byte lists that tests compare with, such
// as {20, 0, 0, 0} for 20, assume that the low byte comes first.
Bytes Int32Bytes(int32_t value) {
  Bytes bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

// An elementary stream of `pictures` pictures, enough for image info.
Bytes ElementaryStream(int pictures) {
  Bytes bytes = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
  for (int i = 0; i < pictures; ++i) {
    // Puts the picture's index in the top ten bits and a three-bit value below it: 1 for pictures
    // 0, 12, 24 and so on, 2 for the others. Picture 1 gives 0x00500000 and picture 12 gives
    // 0x03080000. The 13 bits used fit in the two high bytes written below. An index of 1024 or
    // more would lose its high bits.
    uint32_t bits = (static_cast<uint32_t>(i) << 22) | ((i % 12 == 0 ? 1u : 2u) << 19);
    Bytes picture = {0x00,
                     0x00,
                     0x01,
                     0x00,
                     static_cast<uint8_t>(bits >> 24),
                     static_cast<uint8_t>(bits >> 16),
                     0xFF,
                     0xF8,
                     0x00,
                     0x00,
                     0x01,
                     0x01,
                     0x12,
                     0x34};
    bytes.insert(bytes.end(), picture.begin(), picture.end());
  }
  bytes.insert(bytes.end(), {0x00, 0x00, 0x01, 0xB7});
  return bytes;
}

// Gives each test its own registry key and fresh settings. The usual course is Store to prepare
// saved values, Show to initialise the plug-in and run the whole sheet, then Stored, KeyExists or
// NextImage to look at the outcome. Settings and settings_key are globals shared with the code
// under test, so the order of these calls matters.
class PropertySheetTest : public testing::Test {
 protected:
  void SetUp() override {
    // Static, so the count goes on across tests and across the extra SetUp calls that some tests
    // make to start over with an unused key.
    static int run = 0;
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    // The leading number keeps keys apart when test names agree in their first 30 characters or
    // when one test calls SetUp twice. It has to come first, and outside the cut, to do so.
    product_ = std::to_string(++run) + name.substr(0, 30);
    // Makes the key known before VSK_Init runs, so Store can write to it. Show later hands
    // VSK_Init the same company and product, which is why the plug-in finds the values stored
    // here.
    BuildSettingsKey(kCompany, product_.c_str());
    // Settings outlives a test, and changes stay in it even after Cancel, so without this a test
    // would start from the values the last one left.
    Settings = kDefaultSettings;
  }

  // Drivers are locals of the tests. Show uninstalls its own, but
  // PagesAnswerTheSheetsNotifications leaves one installed, and the pointer has to go before
  // another test opens a sheet.
  void TearDown() override { SetSheetDriver(nullptr); }

  // Creates the key if it is missing and otherwise opens it with its other values intact, so
  // several calls build up one saved state. After any call KeyExists is true, so tests that check
  // that nothing was written do not use it.
  void Store(const char* name, const Bytes& bytes) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, settings_key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Texts are stored as binary too, with the vector's exact length. A caller that wants a
    // terminator has to include it, as in {'5', '0', 0}.
    RegSetValueExA(key, name, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
  }

  // Opens without creating, so asking does not bring the key into being.
  bool KeyExists() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, settings_key, 0, KEY_READ, &key) != ERROR_SUCCESS)
      return false;
    RegCloseKey(key);
    return true;
  }

  // Returns the value's exact bytes, or an empty vector if the key or the value is missing. The
  // length is part of what tests compare, so a lost or extra terminator shows up.
  Bytes Stored(const char* name) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, settings_key, 0, KEY_READ, &key) != ERROR_SUCCESS)
      return {};
    // Ample for the values here, which are at most four bytes in the tests. A value over 16 bytes
    // makes the query fail and reads as empty, just like a missing one.
    Bytes bytes(16);
    DWORD size = static_cast<DWORD>(bytes.size());
    LONG status = RegQueryValueExA(key, name, nullptr, nullptr, bytes.data(), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return {};
    bytes.resize(size);
    return bytes;
  }

  // VSK_Init loads what Store saved, then the sheet runs against `driver`.
  void Show(ScriptDriver* driver, void* parent = nullptr) {
    // Zeroing the struct first matters: strncpy is limited to one byte less than each field, and
    // the zero left in the last byte ends a name that fills the rest.
    HostInfo host = {};
    std::strncpy(host.host_company, kCompany, sizeof host.host_company - 1);
    std::strncpy(host.host_product, product_.c_str(), sizeof host.host_product - 1);
    // Must come after Store, because this call loads the saved values. If it fails, the function
    // returns before the driver is installed.
    ASSERT_EQ(VSK_Init(&host), VSK_OK);
    SetSheetDriver(driver);
    // The sheet opens, plays the steps and closes inside this call, so once Show returns the tests
    // can check what the steps and hooks did.
    EXPECT_EQ(VSK_ShowPlugInDialog(parent), VSK_OK);
    SetSheetDriver(nullptr);
  }

  // For tests that need no hooks. The driver lives in this frame, and the other overload has
  // already uninstalled it when the frame ends.
  void Show(std::vector<Step> steps) {
    ScriptDriver driver(std::move(steps));
    Show(&driver);
  }

  // The page count and frame delay that the next image gets.
  void NextImage(int32_t* page_count, int32_t* frame_delay) {
    // 60 pictures are more than any page count the tests ask for (1, 9 and 42), so the length of
    // the stream cannot account for the count that comes back.
    Bytes stream = ElementaryStream(60);
    // The source holds only a pointer into `stream`, which therefore stays alive until after the
    // image is closed.
    ImageSource source = {0,       "clip.mpg", stream.data(), static_cast<uint32_t>(stream.size()),
                          nullptr, 0};
    ImageHandle image = nullptr;
    // On failure the outputs are left untouched. Callers set them to 0 first, so their own
    // comparisons fail as well and do not read garbage.
    ASSERT_EQ(VSK_OpenImage(&source, &image), VSK_OK);
    ImageInfo info = {};
    PageInfo page = {};
    EXPECT_EQ(VSK_GetImageInfo(image, &info), VSK_OK);
    EXPECT_EQ(VSK_GetPageInfo(image, 0, &page), VSK_OK);
    *page_count = info.page_count;
    *frame_delay = page.frame_delay;
    VSK_CloseImage(image);
  }

  static constexpr const char* kCompany = "PropertySheetTest";
  std::string product_;
};

TEST_F(PropertySheetTest, HeaderAndPageRecordsAreTheOnesTheSheetIsBuiltFrom) {
  // Stands for a window without being one: the test only checks that the header carries this same
  // value.
  void* parent = reinterpret_cast<void*>(uintptr_t{0x7FFF0000});
  // No steps are needed, since everything is checked when the header arrives.
  ScriptDriver driver({});
  // Without this flag the test would pass if the hook were never called, because none of the
  // expectations inside it would run.
  bool opened = false;
  driver.on_open = [&](const PROPSHEETHEADERA& header) {
    opened = true;
    EXPECT_EQ(header.dwSize, sizeof(PROPSHEETHEADERA));
    EXPECT_EQ(header.dwFlags, PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW);
    EXPECT_EQ(header.hwndParent, parent);
    EXPECT_EQ(header.hInstance, nullptr);
    EXPECT_EQ(header.hIcon, nullptr);
    EXPECT_STREQ(header.pszCaption, "MPEG");
    EXPECT_EQ(header.nPages, 2u);
    EXPECT_EQ(header.nStartPage, 0u);
    EXPECT_EQ(header.pfnCallback, nullptr);
    struct Expected {
      int dialog, title;
      DLGPROC procedure;
    };
    // In tab order: the loop below matches these against the records one by one.
    const Expected expected[] = {{IDD_ABOUT, IDS_ABOUT_TITLE, AboutPageProc},
                                 {IDD_OPTIONS, IDS_OPTIONS_TITLE, OptionsPageProc}};
    // The records lie end to end, each as long as its dwSize, here that of PROPSHEETPAGEA_V2.
    // Stepping by bytes is needed because ppsp[1] would advance by sizeof(PROPSHEETPAGEA), which
    // can be larger, and land inside or past the second record.
    const BYTE* next = reinterpret_cast<const BYTE*>(header.ppsp);
    for (const Expected& e : expected) {
      const PROPSHEETPAGEA* page = reinterpret_cast<const PROPSHEETPAGEA*>(next);
      EXPECT_EQ(page->dwSize, sizeof(PROPSHEETPAGEA_V2));
      EXPECT_EQ(page->dwFlags, PSP_USETITLE);
      EXPECT_EQ(page->hInstance, module_instance);
      // Template and title are resource ids carried in pointer fields, not addresses of text. They
      // are compared as integers and must not be read through.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(page->pszTemplate), static_cast<uintptr_t>(e.dialog));
      EXPECT_EQ(reinterpret_cast<uintptr_t>(page->pszTitle), static_cast<uintptr_t>(e.title));
      EXPECT_EQ(page->pfnDlgProc, e.procedure);
      EXPECT_EQ(page->hIcon, nullptr);
      EXPECT_EQ(page->lParam, 0);
      next += page->dwSize;
    }
  };
  Show(&driver, parent);
  EXPECT_TRUE(opened);
}

TEST_F(PropertySheetTest, SheetHasItsCaptionTabsAndOnlyOkAndCancel) {
  Show({[](HWND sheet) {
    char text[32];
    GetWindowTextA(sheet, text, sizeof text);
    EXPECT_STREQ(text, "MPEG");
    HWND tab = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
    // Stops the step here if the count is wrong, so the loop does not ask for tabs that do not
    // exist.
    ASSERT_EQ(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0), 2);
    const char* titles[] = {"About", "Options"};
    for (int i = 0; i < 2; ++i) {
      TCITEMA item = {};
      item.mask = TCIF_TEXT;
      // The tab control writes into the same buffer that held the caption, so each title has to be
      // checked before the next request overwrites it.
      item.pszText = text;
      item.cchTextMax = sizeof text;
      ASSERT_TRUE(SendMessageA(tab, TCM_GETITEMA, static_cast<WPARAM>(i),
                               reinterpret_cast<LPARAM>(&item)));
      EXPECT_STREQ(text, titles[i]);
    }
    EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0);
    GetDlgItemTextA(sheet, IDOK, text, sizeof text);
    EXPECT_STREQ(text, "OK");
    GetDlgItemTextA(sheet, IDCANCEL, text, sizeof text);
    EXPECT_STREQ(text, "Cancel");
    EXPECT_EQ(GetDlgItem(sheet, 0x3021), nullptr);  // the Apply button
    // Works without a page change because the sheet opens on About, which holds the version text.
    EXPECT_EQ(Text(sheet, IDC_VERSION), "Version 1.01");
  }});
}

TEST_F(PropertySheetTest, SavedTextWinsOverSavedPositionOnOpening) {
  // The two saved values disagree on purpose. Opening puts "50" in the edit box, the box's change
  // notice turns it into a number, and that number replaces the saved 20 in both the setting and
  // the trackbar.
  Store("frame_val", {'5', '0', 0});
  Store("frame_pos", Int32Bytes(20));
  Show({SelectOptions(), [](HWND sheet) {
          EXPECT_EQ(TrackbarPosition(sheet, IDC_FRAME_TRACKBAR), 50);
          EXPECT_EQ(Text(sheet, IDC_FRAME_EDIT), "50");
          EXPECT_EQ(Settings.frame_pos, 50);
        }});
}

TEST_F(PropertySheetTest, BothFlagsSavedOpensInAnimationModeAndClearsFrame) {
  Store("Animate", Int32Bytes(1));
  Store("Frame", Int32Bytes(1));
  Show({SelectOptions(), [](HWND sheet) {
          EXPECT_TRUE(Checked(sheet, IDC_ANIMATE_MODE));
          EXPECT_FALSE(Checked(sheet, IDC_FRAME_MODE));
          ExpectGroupEnabled(sheet, kCountControls, true);
          ExpectGroupEnabled(sheet, kSpeedControls, true);
          ExpectGroupEnabled(sheet, kFrameControls, false);
          EXPECT_EQ(Settings.Animate, 1);
          EXPECT_EQ(Settings.Frame, 0);
        }});
}

TEST_F(PropertySheetTest, NeitherFlagSavedChecksNothingAndEnablesEverything) {
  // Both flags have to be stored, because with nothing saved Frame starts as 1.
  Store("Animate", Int32Bytes(0));
  Store("Frame", Int32Bytes(0));
  Show({SelectOptions(), [](HWND sheet) {
          EXPECT_FALSE(Checked(sheet, IDC_FRAME_MODE));
          EXPECT_FALSE(Checked(sheet, IDC_ANIMATE_MODE));
          ExpectGroupEnabled(sheet, kFrameControls, true);
          ExpectGroupEnabled(sheet, kCountControls, true);
          ExpectGroupEnabled(sheet, kSpeedControls, true);
          EXPECT_EQ(Settings.Animate, 0);
          EXPECT_EQ(Settings.Frame, 0);
        }});
}

TEST_F(PropertySheetTest, DraggingTheSpeedTrackbarTo12) {
  // Animation mode is needed first: in frame mode, the default, the speed controls are disabled
  // and cannot be worked.
  Store("Animate", Int32Bytes(1));
  Show({SelectOptions(), [](HWND sheet) {
          ASSERT_TRUE(SheetDrag(sheet, IDC_SPEED_TRACKBAR, 12));
          EXPECT_EQ(Text(sheet, IDC_SPEED_EDIT), "12");
          EXPECT_STREQ(Settings.animate_speed_val, "12");
          EXPECT_EQ(Settings.animate_speed_pos, 12);
          EXPECT_EQ(TrackbarPosition(sheet, IDC_SPEED_TRACKBAR), 12);
        }});
}

TEST_F(PropertySheetTest, Typing5IntoTheFrameBox) {
  Show({SelectOptions(), [](HWND sheet) {
          ASSERT_TRUE(SheetType(sheet, IDC_FRAME_EDIT, "5"));
          EXPECT_EQ(Text(sheet, IDC_FRAME_EDIT), "5");
          EXPECT_EQ(Settings.frame_pos, 5);
          EXPECT_EQ(TrackbarPosition(sheet, IDC_FRAME_TRACKBAR), 5);
          // Compares four bytes and so looks behind the terminator too, which a string comparison
          // would not do.
          EXPECT_EQ(std::memcmp(Settings.frame_val, "5\0\0\0", 4), 0);
        }});
}

TEST_F(PropertySheetTest, AThirdCharacterCannotBeTyped) {
  Store("Frame", Int32Bytes(0));  // neither mode: every box can be typed into
  Show({SelectOptions(), [](HWND sheet) {
          for (int id : {IDC_FRAME_EDIT, IDC_COUNT_EDIT, IDC_SPEED_EDIT}) {
            // Typing counts as done even though the box holds two characters at most and drops the
            // 3. The settings checked below follow the 12 that was accepted.
            ASSERT_TRUE(SheetType(sheet, id, "123"));
            EXPECT_EQ(Text(sheet, id), "12") << id;
          }
          EXPECT_EQ(Settings.frame_pos, 12);
          EXPECT_EQ(Settings.animate_pos, 12);
          EXPECT_STREQ(Settings.animate_val, "12");
          EXPECT_EQ(Settings.animate_speed_pos, 12);
        }});
}

TEST_F(PropertySheetTest, ModeClicksLeaveExactlyOneFlagSet) {
  struct Case {
    int32_t animate, frame;  // saved
    int button;
    bool as_message;  // BN_CLICKED without the button being checked first
    int32_t want_animate, want_frame;
    bool frame_group, animation_groups;
  };
  // Each row gives the saved flags, the button, the way it is clicked, the flags wanted, and then
  // whether the frame group and the two animation groups end up enabled. The first row starts in
  // animation mode, clicks the frame button and expects flags 0 and 1 with only the frame group
  // enabled.
  const Case cases[] = {
      {1, 0, IDC_FRAME_MODE, false, 0, 1, true, false},
      {0, 1, IDC_ANIMATE_MODE, false, 1, 0, false, true},
      {1, 0, IDC_ANIMATE_MODE, false, 1, 0, false, true},
      {0, 0, IDC_FRAME_MODE, false, 0, 1, true, false},
      // The click left its button unchecked: the other mode, groups untouched.
      {0, 0, IDC_FRAME_MODE, true, 1, 0, true, true},
      {0, 0, IDC_ANIMATE_MODE, true, 0, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << ControlName(c.button) << " from " << c.animate << c.frame
                                    << (c.as_message ? " as a message" : ""));
    // Starts every case with a new key and default settings, so flags saved for one case cannot
    // reach the next.
    SetUp();
    Store("Animate", Int32Bytes(c.animate));
    Store("Frame", Int32Bytes(c.frame));
    Show({SelectOptions(), [&](HWND sheet) {
            // The bare message tells the page of a click while the button stays unchecked, whereas
            // SheetClick works the button as a user does and so checks it first.
            if (c.as_message)
              SendMessageA(Page(sheet), WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED),
                           reinterpret_cast<LPARAM>(GetDlgItem(Page(sheet), c.button)));
            else
              ASSERT_TRUE(SheetClick(sheet, c.button));
            EXPECT_EQ(Settings.Animate, c.want_animate);
            EXPECT_EQ(Settings.Frame, c.want_frame);
            ExpectGroupEnabled(sheet, kFrameControls, c.frame_group);
            ExpectGroupEnabled(sheet, kCountControls, c.animation_groups);
            ExpectGroupEnabled(sheet, kSpeedControls, c.animation_groups);
          }});
  }
}

TEST_F(PropertySheetTest, CancelKeepsTheChangeInMemoryAndWritesNothing) {
  Show({SelectOptions(),
        [](HWND sheet) {
          // Has to come first, since the speed trackbar and the count box are disabled in the
          // default frame mode.
          ASSERT_TRUE(SheetClick(sheet, IDC_ANIMATE_MODE));
          ASSERT_TRUE(SheetDrag(sheet, IDC_SPEED_TRACKBAR, 12));
          ASSERT_TRUE(SheetType(sheet, IDC_COUNT_EDIT, "9"));
        },
        PressCancel()});
  // Valid only because this test stores nothing beforehand: any key found here would have been
  // written by the sheet.
  EXPECT_FALSE(KeyExists());
  int32_t pages = 0, delay = 0;
  NextImage(&pages, &delay);
  EXPECT_EQ(pages, 9);
  // Whole-number division: a speed of 12 gives 1000 / 12 = 83.
  EXPECT_EQ(delay, 1000 / 12);
}

TEST_F(PropertySheetTest, OkOnTheAboutPageAloneWritesAllEightValues) {
  ASSERT_FALSE(KeyExists());
  // Options is never opened here, so its page is not created and gets no PSN_APPLY. The single
  // save from About still has to write the Options values.
  ScriptDriver driver({PressOk()});
  int applied = 0;
  driver.on_message = [&](HWND, UINT message, WPARAM, LPARAM lparam) {
    // The message has to be tested before the cast, because lparam points to an NMHDR only for
    // WM_NOTIFY.
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lparam)->code == PSN_APPLY)
      ++applied;
  };
  Show(&driver);
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(Stored("Animate"), Bytes({0, 0, 0, 0}));
  EXPECT_EQ(Stored("Frame"), Bytes({1, 0, 0, 0}));
  // Texts are saved with their terminator where it fits: "20" takes three bytes here, "7" takes
  // two further down.
  EXPECT_EQ(Stored("frame_val"), Bytes({'2', '0', 0}));
  EXPECT_EQ(Stored("frame_pos"), Bytes({20, 0, 0, 0}));
  EXPECT_EQ(Stored("animate_val"), Bytes({'4', '2', 0}));
  EXPECT_EQ(Stored("animate_pos"), Bytes({42, 0, 0, 0}));
  EXPECT_EQ(Stored("animate_speed_val"), Bytes({'7', 0}));
  EXPECT_EQ(Stored("animate_speed_pos"), Bytes({7, 0, 0, 0}));
}

// Each created page saves on OK, About first. The registry is changed under
// the sheet between the two saves, so only a second full save can restore it.
TEST_F(PropertySheetTest, OkAfterOpeningOptionsSavesTwiceWithTheSameValues) {
  Store("Animate", Int32Bytes(1));
  std::vector<std::string> applied_to;
  // Holds full copies of Settings, taken as each page is told to apply, to show that the first
  // save does not alter what the second one writes.
  std::vector<PlugInSettings> applied_with;
  ScriptDriver driver({SelectOptions(),
                       [](HWND sheet) {
                         ASSERT_TRUE(SheetType(sheet, IDC_COUNT_EDIT, "33"));
                         ASSERT_TRUE(SheetDrag(sheet, IDC_SPEED_TRACKBAR, 25));
                       },
                       PressOk()});
  driver.on_message = [&](HWND window, UINT message, WPARAM, LPARAM lparam) {
    if (message != WM_NOTIFY || reinterpret_cast<const NMHDR*>(lparam)->code != PSN_APPLY) return;
    char title[32];
    GetWindowTextA(window, title, sizeof title);
    applied_to.push_back(title);
    applied_with.push_back(Settings);
    // The first notice goes to About and is seen before it saves, so animate_pos is still missing.
    // By the second, About has saved 33. The test then overwrites it with 1 and Animate with 0,
    // and finding 33 and 1 again at the end proves that Options saved as well.
    if (applied_to.size() == 1) {
      EXPECT_TRUE(Stored("animate_pos").empty());
    } else {
      EXPECT_EQ(Stored("animate_pos"), Bytes({33, 0, 0, 0}));
      Store("animate_pos", Int32Bytes(1));
      Store("Animate", Int32Bytes(0));
    }
  };
  Show(&driver);

  EXPECT_EQ(applied_to, (std::vector<std::string>{"About", "Options"}));
  ASSERT_EQ(applied_with.size(), 2u);
  EXPECT_EQ(std::memcmp(&applied_with[0], &applied_with[1], sizeof(PlugInSettings)), 0);
  EXPECT_EQ(Stored("Animate"), Bytes({1, 0, 0, 0}));
  EXPECT_EQ(Stored("Frame"), Bytes({0, 0, 0, 0}));
  EXPECT_EQ(Stored("animate_pos"), Bytes({33, 0, 0, 0}));
  EXPECT_EQ(Stored("animate_val"), Bytes({'3', '3', 0}));
  // Two bytes are saved for this value, so the digits of "25" fill them and no terminator is
  // stored, while "7" leaves room for one. The count text has three bytes, so "33" keeps its
  // terminator.
  EXPECT_EQ(Stored("animate_speed_val"), Bytes({'2', '5'}));
  EXPECT_EQ(Stored("animate_speed_pos"), Bytes({25, 0, 0, 0}));
}

// What the box shows is what was typed; what the image code reads stays in
// range, so no division by zero and no speed beyond 30 ever reaches it.
TEST_F(PropertySheetTest, OutOfRangeInputNeverReachesTheImageCode) {
  struct Case {
    int edit;
    const char* keys;
    bool set_text;  // a program sets the text, past the box's length limit
    const char* shown;
    int32_t position;
    const char* text_setting;
  };
  // The columns separate three things that may differ. Typing "31" for the speed leaves 31 in the
  // box and in the text setting but makes the position 30. Erasing the text leaves the box empty,
  // with "0" as text and 1 as position. Setting "12345" from a program shows it in full but stores
  // "30".
  const Case cases[] = {
      {IDC_SPEED_EDIT, "0", false, "0", 1, "0"},
      {IDC_SPEED_EDIT, "31", false, "31", 30, "31"},
      {IDC_SPEED_EDIT, "99", false, "99", 30, "99"},
      {IDC_SPEED_EDIT, "\b", false, "", 1, "0"},
      {IDC_COUNT_EDIT, "0", false, "0", 1, "0"},
      {IDC_COUNT_EDIT, "\b", false, "", 1, "0"},
      {IDC_COUNT_EDIT, "x", false, "x", 1, "0"},
      {IDC_SPEED_EDIT, "12345", true, "12345", 30, "30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << ControlName(c.edit) << " \"" << c.keys << "\"");
    SetUp();
    // Animation mode enables both the count and the speed box, the two that the cases type into.
    Store("Animate", Int32Bytes(1));
    Show({SelectOptions(),
          [&](HWND sheet) {
            if (c.set_text)
              SetDlgItemTextA(Page(sheet), c.edit, c.keys);
            else
              ASSERT_TRUE(SheetType(sheet, c.edit, c.keys));
            EXPECT_EQ(Text(sheet, c.edit), c.shown);
            // Finds the settings through the page's own group records, so the test follows the
            // same pointers as the page. Anything but the speed box counts as the count box, so a
            // frame case would need a third choice.
            const ControlGroup& group = c.edit == IDC_SPEED_EDIT ? kSpeedGroup : kCountGroup;
            EXPECT_EQ(*group.position, c.position);
            EXPECT_STREQ(group.text, c.text_setting);
            // Relies on each trackbar's id being one below that of its edit box. Renumbering the
            // controls in resource.h would make this ask the wrong window.
            EXPECT_EQ(TrackbarPosition(sheet, c.edit - 1), c.position);
          },
          PressOk()});
    int32_t pages = 0, delay = 0;
    NextImage(&pages, &delay);
    EXPECT_EQ(pages, Settings.animate_pos);
    // A position of 0 would divide by zero here. Within 1 to 30 the delay runs from 1000 down to
    // 33.
    EXPECT_EQ(delay, 1000 / Settings.animate_speed_pos);
    // What was saved comes back in range too.
    LoadSettings();
    // The saved text can still be "0" or "31" although the position beside it is in range, so
    // loading has to end in range whatever the text says.
    EXPECT_GE(Settings.animate_pos, 1);
    EXPECT_GE(Settings.animate_speed_pos, 1);
    EXPECT_LE(Settings.animate_speed_pos, 30);
  }
}

// Turns a delivered message into one line for the logs, or an empty string for messages the tests
// ignore, which callers leave out. For messages sent to a control the name comes from the
// receiving window. For WM_COMMAND and WM_HSCROLL, which go to the page, it comes from the
// parameters.
std::string Describe(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  std::string id = ControlName(GetDlgCtrlID(window));
  switch (message) {
    case WM_INITDIALOG:
      return "WM_INITDIALOG";
    case EM_LIMITTEXT:
      return "EM_LIMITTEXT " + id + " " + std::to_string(wparam);
    case TBM_SETRANGE:
      // The low word is the lower end of the range and the high word the upper, so a range packed
      // as (1, 99) prints as "1-99".
      return "TBM_SETRANGE " + id + " " + std::to_string(LOWORD(lparam)) + "-" +
             std::to_string(HIWORD(lparam));
    case TBM_SETPOS:
      return "TBM_SETPOS " + id + " " + std::to_string(lparam);
    case WM_SETTEXT:
      return "WM_SETTEXT " + id + " " + reinterpret_cast<const char*>(lparam);
    case WM_COMMAND:
      if (HIWORD(wparam) == EN_CHANGE) return "EN_CHANGE " + ControlName(LOWORD(wparam));
      if (HIWORD(wparam) == BN_CLICKED) return "BN_CLICKED " + ControlName(LOWORD(wparam));
      return "";
    case BM_SETCHECK:
      return "BM_SETCHECK " + id + " " + std::to_string(wparam);
    case WM_ENABLE:
      return "WM_ENABLE " + id + " " + std::to_string(wparam);
    // lparam is the trackbar's handle. The low word of wparam is the kind of move, and the high
    // word is the position, which is filled in only for the two thumb codes, 4 and 5; the others
    // print 0.
    case WM_HSCROLL:
      return "WM_HSCROLL " + ControlName(GetDlgCtrlID(reinterpret_cast<HWND>(lparam))) + " " +
             std::to_string(LOWORD(wparam)) + " " + std::to_string(HIWORD(wparam));
    case WM_NOTIFY:
      if (reinterpret_cast<const NMHDR*>(lparam)->code == PSN_SETACTIVE) return "PSN_SETACTIVE";
      return "";
    default:
      return "";
  }
}

TEST_F(PropertySheetTest, OpeningOptionsSendsItsMessagesInOrder) {
  Store("Animate", Int32Bytes(1));
  Store("frame_val", {'5', '0', 0});
  ScriptDriver driver({SelectOptions()});
  std::vector<std::string> log;
  bool recording = false;
  driver.on_message = [&](HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    std::string line = Describe(window, message, wparam, lparam);
    // Both pages get WM_INITDIALOG. Only Options has the frame mode button, so looking for it
    // keeps the creation of About out of the log.
    if (line == "WM_INITDIALOG" && GetDlgItem(window, IDC_FRAME_MODE)) recording = true;
    if (recording && !line.empty()) log.push_back(line);
    // Comes after the line has been logged, so PSN_SETACTIVE itself is the last entry.
    if (line == "PSN_SETACTIVE") recording = false;
  };
  Show(&driver);
  // The order shows the nesting: setting a text raises EN_CHANGE before WM_SETTEXT is finished,
  // and the page answers by moving the trackbar. That accounts for the first TBM_SETPOS of each
  // pair; the second is sent by the opening itself. Limits and ranges come before the values, and
  // the mode buttons and group states last.
  const std::vector<std::string> expected = {
      "WM_INITDIALOG",
      "EM_LIMITTEXT IDC_COUNT_EDIT 2",
      "TBM_SETRANGE IDC_COUNT_TRACKBAR 1-99",
      "EM_LIMITTEXT IDC_FRAME_EDIT 2",
      "TBM_SETRANGE IDC_FRAME_TRACKBAR 1-99",
      "EM_LIMITTEXT IDC_SPEED_EDIT 2",
      "TBM_SETRANGE IDC_SPEED_TRACKBAR 1-30",
      "WM_SETTEXT IDC_COUNT_EDIT 42",
      "EN_CHANGE IDC_COUNT_EDIT",
      "TBM_SETPOS IDC_COUNT_TRACKBAR 42",
      "TBM_SETPOS IDC_COUNT_TRACKBAR 42",
      "WM_SETTEXT IDC_SPEED_EDIT 7",
      "EN_CHANGE IDC_SPEED_EDIT",
      "TBM_SETPOS IDC_SPEED_TRACKBAR 7",
      "TBM_SETPOS IDC_SPEED_TRACKBAR 7",
      "WM_SETTEXT IDC_FRAME_EDIT 50",
      "EN_CHANGE IDC_FRAME_EDIT",
      "TBM_SETPOS IDC_FRAME_TRACKBAR 50",
      "TBM_SETPOS IDC_FRAME_TRACKBAR 50",
      "BM_SETCHECK IDC_FRAME_MODE 0",
      "BM_SETCHECK IDC_ANIMATE_MODE 1",
      // Enabling what is enabled already changes nothing and sends nothing.
      "WM_ENABLE IDC_FRAME_TRACKBAR 0",
      "WM_ENABLE IDC_FRAME_EDIT 0",
      "WM_ENABLE IDC_FRAME_CAPTION 0",
      "WM_ENABLE IDC_FRAME_LOW 0",
      "WM_ENABLE IDC_FRAME_HIGH 0",
      "WM_ENABLE IDC_FRAME_UNITS 0",
      "PSN_SETACTIVE",
  };
  EXPECT_EQ(log, expected);
}

// Trackbar to text, text to number, number to setting and trackbar; only
// line, page and thumb-tracking moves are followed.
TEST_F(PropertySheetTest, TrackbarMovesReachTheSettingThroughTheEditBox) {
  Store("Animate", Int32Bytes(1));
  ScriptDriver driver({SelectOptions(), [](HWND sheet) {
                         struct Move {
                           int key;
                           LRESULT thumb;
                           const char* shown;
                         };
                         // The rows build on one another, starting from the default speed of 7:
                         // Right gives 8, Page Down adds 5 for 13, Left gives 12 and Page Up
                         // returns to 7. End and Home move the thumb to 30 and 1, but the page
                         // does not follow those codes, so the text stays at 7.
                         const Move moves[] = {
                             {VK_RIGHT, 8, "8"}, {VK_NEXT, 13, "13"}, {VK_LEFT, 12, "12"},
                             {VK_PRIOR, 7, "7"}, {VK_END, 30, "7"},   {VK_DOWN, 30, "7"},
                             {VK_HOME, 1, "7"},  {VK_UP, 1, "7"},
                         };
                         for (const Move& move : moves) {
                           ASSERT_TRUE(SheetPressKey(sheet, IDC_SPEED_TRACKBAR, move.key));
                           EXPECT_EQ(TrackbarPosition(sheet, IDC_SPEED_TRACKBAR), move.thumb)
                               << move.key;
                           EXPECT_EQ(Text(sheet, IDC_SPEED_EDIT), move.shown) << move.key;
                           EXPECT_STREQ(Settings.animate_speed_val, move.shown) << move.key;
                         }
                         // The thumb is at 1 by now, which shows that the setting keeps the last
                         // move that was followed.
                         EXPECT_EQ(Settings.animate_speed_pos, 7);
                         // The thumb let go where the drag put it: the text follows the drag
                         // and stays when the thumb's final position arrives.
                         ASSERT_TRUE(SheetDrag(sheet, IDC_SPEED_TRACKBAR, 20));
                         EXPECT_EQ(Text(sheet, IDC_SPEED_EDIT), "20");
                         EXPECT_EQ(Settings.animate_speed_pos, 20);
                       }});
  std::vector<std::string> scrolls;
  driver.on_message = [&](HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_HSCROLL) scrolls.push_back(Describe(window, message, wparam, lparam));
  };
  Show(&driver);
  // Keys at the end of the range neither move the thumb nor notify.
  const std::vector<std::string> expected = {
      "WM_HSCROLL IDC_SPEED_TRACKBAR 1 0",  "WM_HSCROLL IDC_SPEED_TRACKBAR 8 0",
      "WM_HSCROLL IDC_SPEED_TRACKBAR 3 0",  "WM_HSCROLL IDC_SPEED_TRACKBAR 8 0",
      "WM_HSCROLL IDC_SPEED_TRACKBAR 0 0",  "WM_HSCROLL IDC_SPEED_TRACKBAR 8 0",
      "WM_HSCROLL IDC_SPEED_TRACKBAR 2 0",  "WM_HSCROLL IDC_SPEED_TRACKBAR 8 0",
      "WM_HSCROLL IDC_SPEED_TRACKBAR 7 0",  "WM_HSCROLL IDC_SPEED_TRACKBAR 8 0",
      "WM_HSCROLL IDC_SPEED_TRACKBAR 8 0",  "WM_HSCROLL IDC_SPEED_TRACKBAR 6 0",
      "WM_HSCROLL IDC_SPEED_TRACKBAR 8 0",  "WM_HSCROLL IDC_SPEED_TRACKBAR 8 0",
      "WM_HSCROLL IDC_SPEED_TRACKBAR 5 20", "WM_HSCROLL IDC_SPEED_TRACKBAR 4 20",
      "WM_HSCROLL IDC_SPEED_TRACKBAR 8 0",
  };
  // Each key is finished by code 8, the end of tracking, sent when it is released. Down at 30 and
  // Up at 1 produce that line alone, which is why two 8s follow each other in two places. The drag
  // gives 5 while moving, 4 on letting go, then 8.
  EXPECT_EQ(scrolls, expected);
}

// WM_SETTEXT raises EN_CHANGE and ignores the length limit; EM_REPLACESEL
// and typing respect it; TBM_SETPOS tells nobody.
TEST_F(PropertySheetTest, HeadlessControlsNotifyAsWindowsControlsDo) {
  ScriptDriver driver({SelectOptions(), [](HWND sheet) {
                         HWND page = Page(sheet);
                         // Selects the whole text, so the next message replaces the "20" in the
                         // box. With the box full and nothing selected, the limit of two
                         // characters would leave no room for new text.
                         SendDlgItemMessageA(page, IDC_FRAME_EDIT, EM_SETSEL, 0, -1);
                         SendDlgItemMessageA(page, IDC_FRAME_EDIT, EM_REPLACESEL, TRUE,
                                             reinterpret_cast<LPARAM>("345"));
                         EXPECT_EQ(Text(sheet, IDC_FRAME_EDIT), "34");
                         SetDlgItemTextA(page, IDC_FRAME_EDIT, "777");
                         EXPECT_EQ(Text(sheet, IDC_FRAME_EDIT), "777");
                         SendDlgItemMessageA(page, IDC_FRAME_TRACKBAR, TBM_SETPOS, TRUE, 60);
                         EXPECT_EQ(TrackbarPosition(sheet, IDC_FRAME_TRACKBAR), 60);
                       }});
  std::vector<std::string> log;
  bool recording = false;
  driver.on_message = [&](HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The step's own EM_SETSEL marks the start, which keeps the traffic of opening the page out of
    // the log.
    if (message == EM_SETSEL) recording = true;
    if (!recording) return;
    // Logged here because Describe returns an empty string for this notice. It is what shows that
    // the 5 of "345" was refused.
    if (message == WM_COMMAND && HIWORD(wparam) == EN_MAXTEXT) log.push_back("EN_MAXTEXT");
    std::string line = Describe(window, message, wparam, lparam);
    if (!line.empty()) log.push_back(line);
  };
  Show(&driver);
  const std::vector<std::string> expected = {
      "EN_MAXTEXT",
      "EN_CHANGE IDC_FRAME_EDIT",
      "TBM_SETPOS IDC_FRAME_TRACKBAR 34",
      "WM_SETTEXT IDC_FRAME_EDIT 777",
      "EN_CHANGE IDC_FRAME_EDIT",
      "TBM_SETPOS IDC_FRAME_TRACKBAR 777",
      "TBM_SETPOS IDC_FRAME_TRACKBAR 60",
  };
  EXPECT_EQ(log, expected);
  // The 777 was cut to the upper limit of 99. The later move of the thumb to 60 raised no notice,
  // so it did not reach the setting.
  EXPECT_EQ(Settings.frame_pos, 99);
}

TEST_F(PropertySheetTest, PagesAnswerTheSheetsNotifications) {
  NMHDR note = {};
  // The procedures are called directly with no window, so their answers to these notices must not
  // depend on one. PSN_APPLY really saves, which leaves a key behind and is why SetUp is called
  // again below.
  for (UINT code : {PSN_SETACTIVE, PSN_KILLACTIVE, PSN_RESET, PSN_QUERYCANCEL, PSN_APPLY}) {
    note.code = code;
    EXPECT_EQ(AboutPageProc(nullptr, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&note)), TRUE);
    EXPECT_EQ(OptionsPageProc(nullptr, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&note)), TRUE);
  }
  EXPECT_EQ(AboutPageProc(nullptr, WM_INITDIALOG, 0, 0), FALSE);
  EXPECT_EQ(AboutPageProc(nullptr, WM_COMMAND, MAKEWPARAM(IDC_VERSION, BN_CLICKED), 0), FALSE);
  EXPECT_EQ(OptionsPageProc(nullptr, WM_DESTROY, 0, 0), FALSE);

  // A registry folder that cannot be made: OK answers FALSE, saves nothing,
  // and the sheet closes all the same.
  SetUp();
  // Keeps a copy, since setenv may invalidate the pointer that getenv returned. The variable has
  // to be set when the test runs, because a std::string cannot be built from a null pointer.
  std::string old = std::getenv("XDG_CONFIG_HOME");
  std::string blocker = old + "/not-a-folder";
  // An ordinary file where a folder is needed makes creating anything below it fail whatever the
  // user's rights are, which removing write permission would not do for root.
  std::FILE* file = std::fopen(blocker.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  setenv("XDG_CONFIG_HOME", (blocker + "/below").c_str(), 1);
  note.code = PSN_APPLY;
  EXPECT_EQ(AboutPageProc(nullptr, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&note)), FALSE);
  EXPECT_EQ(OptionsPageProc(nullptr, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&note)), FALSE);
  ScriptDriver driver({SelectOptions(), [](HWND sheet) { SheetType(sheet, IDC_FRAME_EDIT, "44"); },
                       PressOk()});
  HostInfo host = {};
  std::strncpy(host.host_company, kCompany, sizeof host.host_company - 1);
  std::strncpy(host.host_product, product_.c_str(), sizeof host.host_product - 1);
  // Has to succeed even though the key can be neither found nor made.
  ASSERT_EQ(VSK_Init(&host), VSK_OK);
  SetSheetDriver(&driver);
  EXPECT_EQ(VSK_ShowPlugInDialog(nullptr), VSK_OK);
  // The failed save does not undo the change: the typed value stays in memory, as it does after
  // Cancel.
  EXPECT_EQ(Settings.frame_pos, 44);
  // Restored before the last check, so that KeyExists looks in the usual folder, and so that later
  // tests can save again.
  setenv("XDG_CONFIG_HOME", old.c_str(), 1);
  std::remove(blocker.c_str());
  EXPECT_FALSE(KeyExists());
}

// Runs the sheet with the text form in place of a script: the commands are its input, and the
// return value is everything it printed. VSK_Init must have been called before.
std::string RunLineForm(const std::string& commands) {
  // fmemopen wants a pointer to non-const memory, but a stream opened with "r" does not write to
  // it. `commands` has to outlive the stream, which reads from the string's own buffer.
  std::FILE* in = fmemopen(const_cast<char*>(commands.data()), commands.size(), "r");
  char* output = nullptr;
  size_t output_size = 0;
  std::FILE* out = open_memstream(&output, &output_size);
  std::unique_ptr<SheetDriver> form = MakeLineFormDriver(in, out);
  SetSheetDriver(form.get());
  EXPECT_EQ(VSK_ShowPlugInDialog(nullptr), VSK_OK);
  // `form` is destroyed when this function returns, so the pointer to it is dropped first.
  SetSheetDriver(nullptr);
  std::fclose(in);
  // Needed before `output` is read: open_memstream guarantees its pointer and size only after a
  // flush or close. The buffer then belongs to the caller, hence the free below.
  std::fclose(out);
  std::string text(output, output_size);
  std::free(output);
  return text;
}

TEST_F(PropertySheetTest, LineFormShowsThePagesAndTakesCommands) {
  HostInfo host = {};
  std::strncpy(host.host_company, kCompany, sizeof host.host_company - 1);
  std::strncpy(host.host_product, product_.c_str(), sizeof host.host_product - 1);
  ASSERT_EQ(VSK_Init(&host), VSK_OK);

  // The form shows the ids, and the user types them.
  const std::string count_edit = std::to_string(IDC_COUNT_EDIT);
  const std::string speed_trackbar = std::to_string(IDC_SPEED_TRACKBAR);
  const std::string frame_edit = std::to_string(IDC_FRAME_EDIT);
  // The click enables the count and speed groups and disables the frame group. The count becomes
  // 15, and the speed 9 and then 10 through the Right key. Typing in the disabled frame box and
  // the unknown word are both answered with a message and do not end the session, so the final ok
  // still saves.
  std::string shown = RunLineForm("tab options\nclick play animation\ntype " + count_edit +
                                  " 15\ndrag " + speed_trackbar + " 9\nkey " + speed_trackbar +
                                  " right\ntype " + frame_edit + " 3\nfrobnicate\nok\n");
  const std::vector<std::string> expected_lines = {
      "MPEG\n [About]  Options",
      "-- MPEG Image Decoding Plug-in --",
      "Version 1.01",
      "[icon " + std::to_string(IDI_PLUGIN) + "]",
      "[picture " + std::to_string(IDB_BANNER) + "]",
      "  About  [Options]",
      "-- Thumbnail Options --",
      "( ) Display Frame",
      "(*) Play Animation",
      "#" + std::to_string(IDC_FRAME_MODE),
      "[15 ]",
      "|",
      "(disabled)",
      "[OK] [Cancel]",
      "Cannot do that on this page: type " + frame_edit + " 3",
      "Unknown command \"frobnicate\""};
  // Looks for each piece anywhere in the output, so neither their order nor the exact layout of
  // the page is checked.
  for (const std::string& expected : expected_lines)
    EXPECT_NE(shown.find(expected), std::string::npos) << expected << "\n" << shown;
  EXPECT_EQ(Stored("Animate"), Bytes({1, 0, 0, 0}));
  EXPECT_EQ(Stored("animate_pos"), Bytes({15, 0, 0, 0}));
  EXPECT_EQ(Stored("animate_speed_pos"), Bytes({10, 0, 0, 0}));

  // The end of input closes the sheet as its close box does: nothing saved.
  SetUp();
  std::memset(host.host_product, 0, sizeof host.host_product);
  std::strncpy(host.host_product, product_.c_str(), sizeof host.host_product - 1);
  ASSERT_EQ(VSK_Init(&host), VSK_OK);
  // The form counts tabs from one, so 2 is Options here, where SheetSelectPage takes 1. There is
  // no ok, so the input runs out with the sheet open. The frame box accepts the 5 because frame
  // mode is the default.
  RunLineForm("tab 2\ntype " + frame_edit + " 5\n");
  EXPECT_FALSE(KeyExists());
  // Closing without saving still leaves the typed value in memory.
  EXPECT_EQ(Settings.frame_pos, 5);
}

TEST_F(PropertySheetTest, WithoutDriverOrTerminalTheSheetClosesAtOnce) {
  // With a terminal on both ends the sheet has someone to talk to and need not close at once, so
  // the test would not hold there.
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) GTEST_SKIP() << "runs on a terminal";
  HostInfo host = {};
  std::strncpy(host.host_company, kCompany, sizeof host.host_company - 1);
  std::strncpy(host.host_product, product_.c_str(), sizeof host.host_product - 1);
  ASSERT_EQ(VSK_Init(&host), VSK_OK);
  EXPECT_EQ(VSK_ShowPlugInDialog(nullptr), VSK_OK);
  EXPECT_FALSE(KeyExists());
}

}  // namespace
