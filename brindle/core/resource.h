/* The program's resource numbers, shared by brindle.rc and the code. */
#ifndef BRINDLE_RESOURCE_H
#define BRINDLE_RESOURCE_H

#define IDI_BRINDLE 101

/* Strings. */
#define IDS_TITLE 1
#define IDS_CLEAR 103
#define IDS_MENU 104

/* The accelerator table, and the main window's menu and soft-key bar. */
#define IDR_ACCELERATORS 2
#define IDR_MAINMENU 102

/* Commands. */
#define IDM_ABOUT 0x8007
#define IDM_SETTINGS 0x8008
#define IDM_OPEN_OUTLOOK 0x800B
#define IDM_NEW_CONTACT 0x800D
#define IDM_CLEAR 40000
#define IDM_MENU 40001

/* The keyboard layouts that come with the program (RCDATA). */
#define IDR_LAYOUT_AZERTY 301
#define IDR_LAYOUT_DVORAK 302

#endif
