/* Resource ids and texts, shared by the .rc file and the POSIX string table. */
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

#endif
