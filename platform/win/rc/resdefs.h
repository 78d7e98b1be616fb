/* Numbers for resource scripts (.rc) of the programs: window, dialog and control styles,
   keys, and the soft-key bar layout. Only for scripts; C++ code uses platform/win headers. */
#ifndef CESUITE_RESDEFS_H
#define CESUITE_RESDEFS_H

#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_VSCROLL 0x00200000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_EX_CLIENTEDGE 0x00000200L

#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_CENTER 0x0800L

#define SS_LEFT 0x0L
#define SS_CENTER 0x1L
#define SS_RIGHT 0x2L
#define SS_ICON 0x3L
#define SS_LEFTNOWORDWRAP 0xCL
#define SS_BITMAP 0xEL
#define SS_NOPREFIX 0x80L
#define SS_NOTIFY 0x100L
#define SS_CENTERIMAGE 0x200L

#define BS_PUSHBUTTON 0x0L
#define BS_DEFPUSHBUTTON 0x1L
#define BS_CHECKBOX 0x2L
#define BS_AUTOCHECKBOX 0x3L

#define ES_LEFT 0x0L
#define ES_CENTER 0x1L
#define ES_RIGHT 0x2L
#define ES_MULTILINE 0x4L
#define ES_AUTOVSCROLL 0x40L
#define ES_AUTOHSCROLL 0x80L
#define ES_READONLY 0x800L

#define LBS_NOTIFY 0x1L
#define LBS_SORT 0x2L
#define CBS_DROPDOWN 0x2L
#define CBS_DROPDOWNLIST 0x3L
#define CBS_SORT 0x100L

#define IDOK 1
#define IDCANCEL 2
#define IDC_STATIC -1

#define VK_BACK 0x08
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define VK_UP 0x26
#define VK_DOWN 0x28
#define VK_F1 0x70

/* Soft-key bar layouts are RCDATA: menu ID, key count, then per key
   image, command, state, style, string ID, 0, pop-up index. */
#define SHMENUBAR RCDATA
#define I_IMAGENONE 0xFFFE
#define TBSTATE_ENABLED 0x04
#define TBSTYLE_BUTTON 0x00
#define TBSTYLE_DROPDOWN 0x08
#define TBSTYLE_AUTOSIZE 0x10
#define NOMENU 0xFFFF
/* Raw data takes single numbers, not expressions: the two key styles in one number each. */
#define SOFTKEY_BUTTON 0x10   /* TBSTYLE_BUTTON | TBSTYLE_AUTOSIZE */
#define SOFTKEY_DROPDOWN 0x18 /* TBSTYLE_DROPDOWN | TBSTYLE_AUTOSIZE */

#endif
