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

/* The contact dialog, its name line and the pictures of its buttons. */
#define IDD_CONTACT 102
#define IDC_CONTACT_NAME 1001
#define IDB_SMS 130
#define IDB_HOME 131
#define IDB_MOBILE 132
#define IDB_WORK 133
#define IDB_CONTACTS 134
#define IDB_EMAIL 135
#define IDB_POSITION 137
#define IDB_RETURN 141

/* The About dialog (portrait, landscape) and the Settings dialog. */
#define IDD_ABOUT 105
#define IDD_ABOUT_LANDSCAPE 140
#define IDD_SETTINGS 106
#define IDC_LAYOUT_COMBO 1018
#define IDC_ACCOUNT_COMBO 1019
#define IDC_DEFAULT_MANAGER 1024
#define IDC_SOFT_RESET_NOTE 1025

/* The send-position dialog. */
#define IDD_SEND_POSITION 101
#define IDC_GPS_STATUS 1012
#define IDC_GPS_POSITION 1013
#define IDC_MAP_LINK 1016

#endif
