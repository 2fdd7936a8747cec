/* Resource ids, texts and the layout of the two property pages, shared by the
 * .rc file and the POSIX platform layer: both build the pages from the lists
 * below, so the DLL's dialogs and the headless ones cannot drift apart.
 * Plain C preprocessor only: the resource compiler reads this file too. */
#ifndef TOVRIK_RESOURCE_H
#define TOVRIK_RESOURCE_H

#define IDS_PLUGIN_NAME 1
#define IDS_OPTIONS_TITLE 2
#define IDS_ABOUT_TITLE 3

#define TEXT_PLUGIN_NAME "MPEG Image Import Library"
#define TEXT_OPTIONS_TITLE "Options"
#define TEXT_ABOUT_TITLE "About"

#define TOVRIK_VERSION_BINARY 1, 0, 1, 94
#define TOVRIK_VERSION_TEXT "1, 0, 1, 94"

#define IDD_ABOUT 109
#define IDD_OPTIONS 111
#define IDI_PLUGIN 106
#define IDB_BANNER 113

/* Controls without an id. */
#define IDC_NONE (-1)

/* About page. */
#define IDC_VERSION 1000
#define IDC_ABOUT_ICON 1001
#define IDC_BANNER_BOTTOM 113
#define IDC_BANNER_TOP 114

/* Options page. Each edit box has the id of its trackbar plus 1. */
#define IDC_FRAME_MODE 1005
#define IDC_ANIMATE_MODE 1006
#define IDC_FRAME_TRACKBAR 1007
#define IDC_FRAME_EDIT 1008
#define IDC_COUNT_TRACKBAR 1009
#define IDC_COUNT_EDIT 1010
#define IDC_SPEED_TRACKBAR 1011
#define IDC_SPEED_EDIT 1012
#define IDC_FRAME_CAPTION 1013
#define IDC_FRAME_LOW 1014
#define IDC_FRAME_HIGH 1015
#define IDC_FRAME_UNITS 1016
#define IDC_COUNT_CAPTION 1017
#define IDC_COUNT_LOW 1018
#define IDC_COUNT_HIGH 1019
#define IDC_COUNT_UNITS 1020
#define IDC_SPEED_CAPTION 1021
#define IDC_SPEED_LOW 1022
#define IDC_SPEED_HIGH 1023
#define IDC_SPEED_UNITS 1024

#define TEXT_ABOUT_HEADING "MPEG Image Decoding Plug-in"
#define TEXT_ABOUT_VERSION "Version 1.01"
#define TEXT_ABOUT_LINE_1 "MPEG-1 and MPEG-2 video as pictures"
#define TEXT_ABOUT_LINE_2 "Tovrik, with its own MPEG decoder"

/* Both templates: dialog units, and the font that sets their size. The
 * property sheet turns them into child pages. */
#define TOVRIK_PAGE_WIDTH 215
#define TOVRIK_PAGE_HEIGHT 218
#define TOVRIK_PAGE_STYLE (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME)
#define TOVRIK_PAGE_FONT_SIZE 8
#define TOVRIK_PAGE_FONT "MS Sans Serif"

#define TOVRIK_TRACKBAR_CLASS "msctls_trackbar32"

#define TOVRIK_CHILD (WS_CHILD | WS_VISIBLE)
#define TOVRIK_HEADING (TOVRIK_CHILD | BS_GROUPBOX | BS_CENTER)
#define TOVRIK_CENTRED_TEXT (TOVRIK_CHILD | SS_CENTER | WS_GROUP)
#define TOVRIK_LABEL (TOVRIK_CHILD | SS_LEFT | WS_GROUP)
#define TOVRIK_TRACKBAR (TOVRIK_CHILD | TBS_HORZ | TBS_NOTICKS | WS_TABSTOP)
#define TOVRIK_EDIT (TOVRIK_CHILD | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP)

/* X(text, id, class, style, x, y, width, height), in tab order. The text of
 * a picture control is the number of the resource it shows. */
/* clang-format off */
#define TOVRIK_ABOUT_CONTROLS(X)                                                    \
  X(TEXT_ABOUT_HEADING, IDC_NONE, "Button", TOVRIK_HEADING, 7, 57, 201, 102)         \
  X(TEXT_ABOUT_VERSION, IDC_VERSION, "Static", TOVRIK_CENTRED_TEXT, 41, 77, 133, 8)  \
  X(IDI_PLUGIN, IDC_ABOUT_ICON, "Static", TOVRIK_CHILD | SS_ICON, 97, 97, 20, 20)    \
  X(TEXT_ABOUT_LINE_1, IDC_NONE, "Static", TOVRIK_CENTRED_TEXT, 41, 134, 133, 8)     \
  X(TEXT_ABOUT_LINE_2, IDC_NONE, "Static", TOVRIK_CENTRED_TEXT, 41, 144, 133, 8)     \
  X(IDB_BANNER, IDC_BANNER_BOTTOM, "Static", TOVRIK_CHILD | SS_BITMAP, 21, 164, 172, 46) \
  X(IDB_BANNER, IDC_BANNER_TOP, "Static", TOVRIK_CHILD | SS_BITMAP, 21, 5, 172, 46)

#define TOVRIK_OPTIONS_CONTROLS(X)                                                        \
  X("Thumbnail Options", IDC_NONE, "Button", TOVRIK_HEADING, 6, 4, 203, 208)               \
  X("Display &Frame", IDC_FRAME_MODE, "Button",                                           \
    TOVRIK_CHILD | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 13, 20, 60, 10)             \
  X("Play &Animation", IDC_ANIMATE_MODE, "Button", TOVRIK_CHILD | BS_AUTORADIOBUTTON,     \
    13, 84, 62, 10)                                                                       \
  X("Display", IDC_FRAME_CAPTION, "Static", TOVRIK_LABEL, 94, 28, 24, 8)                  \
  X("Slider1", IDC_FRAME_TRACKBAR, TOVRIK_TRACKBAR_CLASS, TOVRIK_TRACKBAR, 57, 38, 100, 15) \
  X("1%", IDC_FRAME_LOW, "Static", TOVRIK_LABEL, 48, 39, 10, 8)                           \
  X("99%", IDC_FRAME_HIGH, "Static", TOVRIK_LABEL, 157, 40, 14, 8)                        \
  X("", IDC_FRAME_EDIT, "Edit", TOVRIK_EDIT, 67, 55, 15, 14)                              \
  X("percent frame from file", IDC_FRAME_UNITS, "Static", TOVRIK_LABEL, 87, 57, 70, 8)    \
  X("Number of frames to show during animation", IDC_COUNT_CAPTION, "Static",             \
    TOVRIK_LABEL, 39, 104, 136, 8)                                                        \
  X("Slider2", IDC_COUNT_TRACKBAR, TOVRIK_TRACKBAR_CLASS, TOVRIK_TRACKBAR, 57, 118, 100, 15) \
  X("1", IDC_COUNT_LOW, "Static", TOVRIK_LABEL, 53, 120, 8, 8)                            \
  X("99", IDC_COUNT_HIGH, "Static", TOVRIK_LABEL, 157, 120, 9, 8)                         \
  X("", IDC_COUNT_EDIT, "Edit", TOVRIK_EDIT, 67, 136, 15, 14)                             \
  X("frames", IDC_COUNT_UNITS, "Static", TOVRIK_LABEL, 87, 139, 22, 8)                    \
  X("Speed", IDC_SPEED_CAPTION, "Static", TOVRIK_LABEL, 39, 156, 22, 8)                   \
  X("Slider3", IDC_SPEED_TRACKBAR, TOVRIK_TRACKBAR_CLASS, TOVRIK_TRACKBAR, 57, 170, 100, 15) \
  X("1", IDC_SPEED_LOW, "Static", TOVRIK_LABEL, 53, 172, 8, 8)                            \
  X("30", IDC_SPEED_HIGH, "Static", TOVRIK_LABEL, 157, 172, 10, 8)                        \
  X("", IDC_SPEED_EDIT, "Edit", TOVRIK_EDIT, 67, 191, 15, 14)                             \
  X("frames per second", IDC_SPEED_UNITS, "Static", TOVRIK_LABEL, 87, 194, 59, 8)
/* clang-format on */

#endif
