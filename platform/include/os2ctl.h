// The standard control classes of Presentation Manager: their messages,
// styles, notification codes and control structures.
//
// Every message number is defined once, below, with its parameters beside
// it. "mp1 = a | b << 16" reads as MPFROM2SHORT(a, b).
//
// Container structures keep OS/2's 32-bit layout: a RECORDCORE is 56
// bytes, a FIELDINFO 32, a RECORDINSERT 24, a FIELDINFOINSERT 16 and a
// CNRINFO 92, so that the data area of a record starts at byte 56 and its
// 4-byte slots sit where OS/2 puts them. Their pointer fields are PTR32
// values: a pointer held in 32 bits, much as OS/2's compilers held 16:16
// pointers in `_Seg16` variables. A PTR32 converts to and from an
// ordinary pointer; a string column's slot holds the PTR32 of its text
// (store it as `PSZ32 p = text;` and copy the 4 bytes of `p`).
#pragma once

#include <cstring>
#include <type_traits>

#include "os2def.h"
#if __has_include("os2pm.h")
#include "os2pm.h"
#endif

// ---------------------------------------------------------------------------
// 32-bit pointer slots

// The 32-bit value that stands for a pointer, and back; 0 is the null
// pointer, and values below 0x10000 stand for themselves (so the order
// constants passed as pointers, CMA_FIRST and the like, read the same
// whether stored as from_raw(CMA_FIRST) or as a pointer of that value). A
// value that was never handed out resolves to null. Thread-safe. A slot
// takes what the field's type in the Toolkit takes: a PVOID or PSZ slot no
// const pointer.
ULONG os2_ptr32_encode(const void* p);
void* os2_ptr32_decode(ULONG value);

template <typename T>
class PTR32 {
 public:
  PTR32() = default;
  PTR32(T* p) : value_(os2_ptr32_encode(p)) {}
  PTR32(std::nullptr_t) {}
  PTR32& operator=(T* p) {
    value_ = os2_ptr32_encode(p);
    return *this;
  }
  PTR32& operator=(std::nullptr_t) {
    value_ = 0;
    return *this;
  }
  operator T*() const { return static_cast<T*>(os2_ptr32_decode(value_)); }
  T* get() const { return static_cast<T*>(os2_ptr32_decode(value_)); }
  T* operator->() const { return get(); }
  explicit operator bool() const { return value_ != 0; }
  // The 32 bits as they lie in memory.
  ULONG raw() const { return value_; }
  static PTR32 from_raw(ULONG v) {
    PTR32 p;
    p.value_ = v;
    return p;
  }

 private:
  ULONG value_ = 0;
};

// void pointers: no operator-> (and no dereference).
template <>
class PTR32<void> {
 public:
  PTR32() = default;
  PTR32(void* p) : value_(os2_ptr32_encode(p)) {}
  PTR32(std::nullptr_t) {}
  PTR32& operator=(void* p) {
    value_ = os2_ptr32_encode(p);
    return *this;
  }
  PTR32& operator=(std::nullptr_t) {
    value_ = 0;
    return *this;
  }
  operator void*() const { return os2_ptr32_decode(value_); }
  void* get() const { return os2_ptr32_decode(value_); }
  explicit operator bool() const { return value_ != 0; }
  ULONG raw() const { return value_; }
  static PTR32 from_raw(ULONG v) {
    PTR32 p;
    p.value_ = v;
    return p;
  }

 private:
  ULONG value_ = 0;
};

typedef PTR32<std::remove_pointer_t<PSZ>> PSZ32;
typedef PTR32<void> PVOID32;
static_assert(sizeof(PSZ32) == 4 && sizeof(PVOID32) == 4, "PTR32 is 32 bits");

// ---------------------------------------------------------------------------
// The standard control classes: atoms that stand for the class names
// WinQueryClassName gives ("#1" for WC_FRAME, "#37" for WC_CONTAINER).

#ifndef WC_FRAME
#define WC_FRAME ((PSZ)0xFFFF0001L)
#endif
#ifndef WC_COMBOBOX
#define WC_COMBOBOX ((PSZ)0xFFFF0002L)
#endif
#ifndef WC_BUTTON
#define WC_BUTTON ((PSZ)0xFFFF0003L)
#endif
#ifndef WC_MENU
#define WC_MENU ((PSZ)0xFFFF0004L)
#endif
#ifndef WC_STATIC
#define WC_STATIC ((PSZ)0xFFFF0005L)
#endif
#ifndef WC_ENTRYFIELD
#define WC_ENTRYFIELD ((PSZ)0xFFFF0006L)
#endif
#ifndef WC_LISTBOX
#define WC_LISTBOX ((PSZ)0xFFFF0007L)
#endif
#ifndef WC_SCROLLBAR
#define WC_SCROLLBAR ((PSZ)0xFFFF0008L)
#endif
#ifndef WC_TITLEBAR
#define WC_TITLEBAR ((PSZ)0xFFFF0009L)
#endif
#ifndef WC_MLE
#define WC_MLE ((PSZ)0xFFFF000AL)
#endif
#ifndef WC_SPINBUTTON
#define WC_SPINBUTTON ((PSZ)0xFFFF0020L)
#endif
#ifndef WC_CONTAINER
#define WC_CONTAINER ((PSZ)0xFFFF0025L)
#endif
#ifndef WC_SLIDER
#define WC_SLIDER ((PSZ)0xFFFF0026L)
#endif
#ifndef WC_NOTEBOOK
#define WC_NOTEBOOK ((PSZ)0xFFFF0028L)
#endif

// ---------------------------------------------------------------------------
// Static (WC_STATIC)

#define SS_TEXT 0x0001L
#define SS_GROUPBOX 0x0002L
#define SS_ICON 0x0003L
#define SS_BITMAP 0x0004L
#define SS_FGNDRECT 0x0005L
#define SS_HALFTONERECT 0x0006L
#define SS_BKGNDRECT 0x0007L
#define SS_FGNDFRAME 0x0008L
#define SS_HALFTONEFRAME 0x0009L
#define SS_BKGNDFRAME 0x000AL
#define SS_SYSICON 0x000BL
#define SS_AUTOSIZE 0x0040L
#ifndef OS2_TOOLKIT_ONLY
#define SS_KINDMASK 0x007FL  // the low seven bits choose the kind of static (the emulation's name)
#endif

// Text alignment flags, shared by SS_TEXT statics and WinDrawText.
#ifndef DT_LEFT
#define DT_LEFT 0x00000000L
#define DT_QUERYEXTENT 0x00000002L
#define DT_UNDERSCORE 0x00000010L
#define DT_STRIKEOUT 0x00000020L
#define DT_TEXTATTRS 0x00000040L
#define DT_EXTERNALLEADING 0x00000080L
#define DT_CENTER 0x00000100L
#define DT_RIGHT 0x00000200L
#define DT_TOP 0x00000000L
#define DT_VCENTER 0x00000400L
#define DT_BOTTOM 0x00000800L
#define DT_HALFTONE 0x00001000L
#define DT_MNEMONIC 0x00002000L
#define DT_WORDBREAK 0x00004000L
#define DT_ERASERECT 0x00008000L
#endif

#define SM_SETHANDLE 0x0100    // mp1 = HBITMAP or HPOINTER; reply: 0
#define SM_QUERYHANDLE 0x0101  // reply: the handle

// ---------------------------------------------------------------------------
// Button (WC_BUTTON)

#define BS_PUSHBUTTON 0L
#define BS_CHECKBOX 1L
#define BS_AUTOCHECKBOX 2L
#define BS_RADIOBUTTON 3L
#define BS_AUTORADIOBUTTON 4L
#define BS_3STATE 5L
#define BS_AUTO3STATE 6L
#define BS_USERBUTTON 7L
#define BS_PRIMARYSTYLES 0x000FL
#define BS_BITMAP 0x0040L
#define BS_ICON 0x0080L
#define BS_HELP 0x0100L
#define BS_SYSCOMMAND 0x0200L
#define BS_DEFAULT 0x0400L
#define BS_NOPOINTERFOCUS 0x0800L
#define BS_NOBORDER 0x1000L
#define BS_NOCURSORSELECT 0x2000L
#define BS_AUTOSIZE 0x4000L

#define BM_CLICK 0x0120            // mp1 = TRUE: up-click only; reply: 0
#define BM_QUERYCHECKINDEX 0x0121  // reply: 0-based index of the checked radio in its group, -1 none
#define BM_QUERYHILITE 0x0122      // reply: TRUE when highlighted (pressed)
#define BM_SETHILITE 0x0123        // mp1 = TRUE/FALSE; reply: previous state
#define BM_QUERYCHECK 0x0124       // reply: 0 unchecked, 1 checked, 2 indeterminate
#define BM_SETCHECK 0x0125         // mp1 = state (low word); reply: previous state
#define BM_SETDEFAULT 0x0126       // mp1 = TRUE/FALSE: BS_DEFAULT on or off; reply: TRUE

// Notifications (WM_CONTROL, high word of mp1), and the button's click
// reaching its owner: WM_COMMAND for push buttons, BN_CLICKED otherwise.
#define BN_CLICKED 1
#define BN_DBLCLICKED 2
#define BN_PAINT 3

// ---------------------------------------------------------------------------
// Entry field (WC_ENTRYFIELD)

#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_AUTOSCROLL 0x0004L
#define ES_MARGIN 0x0008L
#define ES_AUTOTAB 0x0010L
#define ES_READONLY 0x0020L
#define ES_COMMAND 0x0040L
#define ES_UNREADABLE 0x0080L
#define ES_AUTOSIZE 0x0200L

#define EM_QUERYCHANGED 0x0140  // reply: TRUE when changed since the last query
#define EM_QUERYSEL 0x0141      // reply: first | last << 16 (last is exclusive)
#define EM_SETSEL 0x0142        // mp1 = first | last << 16; reply: TRUE
#define EM_SETTEXTLIMIT 0x0143  // mp1 = limit (low word); reply: TRUE, FALSE when refused
#define EM_CUT 0x0144
#define EM_COPY 0x0145
#define EM_CLEAR 0x0146  // deletes the selection; reply: TRUE
#define EM_PASTE 0x0147
#define EM_QUERYFIRSTCHAR 0x0148  // reply: index of the first visible character
#define EM_SETFIRSTCHAR 0x0149    // mp1 = index; reply: TRUE
#define EM_QUERYREADONLY 0x014A   // reply: TRUE when read-only
#define EM_SETREADONLY 0x014B     // mp1 = TRUE/FALSE; reply: previous state
#define EM_SETINSERTMODE 0x014C   // mp1 = TRUE insert / FALSE overwrite; reply: previous

#define EN_SETFOCUS 0x0001
#define EN_KILLFOCUS 0x0002
#define EN_CHANGE 0x0004
#define EN_SCROLL 0x0008
#define EN_MEMERROR 0x0010
#define EN_OVERFLOW 0x0020
#define EN_INSERTMODETOGGLE 0x0040

#ifndef OS2_TOOLKIT_ONLY
// An entry field holds this many characters until its control data or
// EM_SETTEXTLIMIT says otherwise (PM's own default of 32 would cut the
// texts that scripts set; they have no way to raise it). The emulation's
// name.
#define ENTRYFIELD_DEFAULT_LIMIT 32767
#endif

// The control data of WinCreateWindow for an entry field (optional).
struct ENTRYFDATA {
  USHORT cb;
  USHORT cchEditLimit;
  USHORT ichMinSel;
  USHORT ichMaxSel;
};
typedef ENTRYFDATA* PENTRYFDATA;

// ---------------------------------------------------------------------------
// List box (WC_LISTBOX)

#define LS_MULTIPLESEL 0x0001L
#define LS_OWNERDRAW 0x0002L
#define LS_NOADJUSTPOS 0x0004L
#define LS_HORZSCROLL 0x0008L
#define LS_EXTENDEDSEL 0x0010L

// Item indexes with a meaning (16-bit values, as SHORT).
#define LIT_CURSOR (-4)
#define LIT_ERROR (-3)
#define LIT_MEMERROR (-2)
#define LIT_NONE (-1)
#define LIT_FIRST (-1)
#define LIT_END (-1)
#define LIT_SORTASCENDING (-2)
#define LIT_SORTDESCENDING (-3)

#define LM_QUERYITEMCOUNT 0x0160  // reply: count
#define LM_INSERTITEM 0x0161      // mp1 = index, LIT_END or LIT_SORT*; mp2 = PSZ; reply: index or LIT_ERROR
#define LM_SETTOPINDEX 0x0162     // mp1 = index; reply: TRUE
#define LM_DELETEITEM 0x0163      // mp1 = index; reply: items left
#define LM_SELECTITEM 0x0164      // mp1 = index (LIT_NONE: deselect all), mp2 = TRUE/FALSE; reply: TRUE
#define LM_QUERYSELECTION 0x0165  // mp1 = LIT_FIRST, LIT_CURSOR or an index to search after; reply: index or LIT_NONE
#define LM_SETITEMTEXT 0x0166     // mp1 = index, mp2 = PSZ; reply: TRUE
#define LM_QUERYITEMTEXTLENGTH 0x0167  // mp1 = index; reply: length or LIT_ERROR
#define LM_QUERYITEMTEXT 0x0168        // mp1 = index | buffer size << 16, mp2 = buffer; reply: length copied
#define LM_SETITEMHANDLE 0x0169        // mp1 = index, mp2 = handle; reply: TRUE
#define LM_QUERYITEMHANDLE 0x016A      // mp1 = index; reply: handle
#define LM_SEARCHSTRING 0x016B         // mp1 = LSS_* | start << 16, mp2 = PSZ; reply: index or LIT_NONE
#define LM_SETITEMHEIGHT 0x016C        // mp1 = height; reply: TRUE
#define LM_QUERYTOPINDEX 0x016D        // reply: index of the top visible item
#define LM_DELETEALL 0x016E            // reply: TRUE

#define LSS_SUBSTRING 0x0001
#define LSS_PREFIX 0x0002
#define LSS_CASESENSITIVE 0x0004

#define LN_SELECT 1
#define LN_SETFOCUS 2
#define LN_KILLFOCUS 3
#define LN_SCROLL 4
#define LN_ENTER 5

// ---------------------------------------------------------------------------
// Combo box (WC_COMBOBOX): an entry field above a list; answers every LM_ message.

#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
#define CBS_DROPDOWNLIST 0x0004L

#define CBM_SHOWLIST 0x0170       // mp1 = TRUE show / FALSE hide; reply: TRUE
#define CBM_HILITE 0x0171         // mp1 = TRUE/FALSE; reply: TRUE
#define CBM_ISLISTSHOWING 0x0172  // reply: TRUE when the list is shown

#define CBN_EFCHANGE 1
#define CBN_EFSCROLL 2
#define CBN_MEMERROR 3
#define CBN_LBSELECT 4
#define CBN_LBSCROLL 5
#define CBN_SHOWLIST 6
#define CBN_ENTER 7

// Ids of a combo box's own children.
#define CBID_LIST 0x029A
#define CBID_EDIT 0x029B

// ---------------------------------------------------------------------------
// Multi-line edit (WC_MLE)

#define MLS_WORDWRAP 0x0001L
#define MLS_BORDER 0x0002L
#define MLS_VSCROLL 0x0004L
#define MLS_HSCROLL 0x0008L
#define MLS_READONLY 0x0010L
#define MLS_IGNORETAB 0x0020L
#define MLS_DISABLEUNDO 0x0040L

typedef LONG IPT;  // insertion point: a character offset
typedef IPT* PIPT;

#define MLM_SETTEXTLIMIT 0x01B0    // mp1 = limit (LONG); reply: 0, or TRUE when the text is already longer
#define MLM_QUERYTEXTLIMIT 0x01B1  // reply: limit
#define MLM_SETFORMATRECT 0x01B2
#define MLM_QUERYFORMATRECT 0x01B3
#define MLM_SETWRAP 0x01B4    // mp1 = TRUE/FALSE; reply: TRUE
#define MLM_QUERYWRAP 0x01B5  // reply: TRUE when wrapping
#define MLM_SETTABSTOP 0x01B6
#define MLM_QUERYTABSTOP 0x01B7
#define MLM_SETREADONLY 0x01B8      // mp1 = TRUE/FALSE; reply: previous state
#define MLM_QUERYREADONLY 0x01B9    // reply: TRUE when read-only
#define MLM_QUERYCHANGED 0x01BA     // reply: TRUE when changed
#define MLM_SETCHANGED 0x01BB       // mp1 = TRUE/FALSE; reply: previous state
#define MLM_QUERYLINECOUNT 0x01BC   // reply: number of lines (as wrapped)
#define MLM_CHARFROMLINE 0x01BD     // mp1 = line (-1: the cursor's); reply: its first IPT
#define MLM_LINEFROMCHAR 0x01BE     // mp1 = IPT; reply: line
#define MLM_QUERYLINELENGTH 0x01BF  // mp1 = IPT in the line; reply: its length
#define MLM_QUERYTEXTLENGTH 0x01C0  // reply: number of characters
#define MLM_FORMAT 0x01C1           // mp1 = MLFIE_*: line-break form of import and export; reply: TRUE
#define MLM_SETIMPORTEXPORT 0x01C2  // mp1 = buffer, mp2 = size; reply: TRUE
#define MLM_IMPORT \
  0x01C3  // mp1 = PIPT (in: where, -1 the cursor; out: after), mp2 = length; reply: characters inserted
#define MLM_EXPORT 0x01C4  // mp1 = PIPT from (out: after), mp2 = PULONG count (in/out); reply: characters copied
#define MLM_DELETE 0x01C6  // mp1 = IPT, mp2 = count; reply: characters deleted
#define MLM_QUERYFORMATLINELENGTH 0x01C7  // mp1 = IPT; reply: bytes of its line as exported
#define MLM_QUERYFORMATTEXTLENGTH 0x01C8  // reply: bytes of the whole text as exported
#define MLM_INSERT 0x01C9                 // mp1 = PSZ: replaces the selection; reply: characters inserted
#define MLM_SETSEL 0x01CA                 // mp1 = anchor IPT, mp2 = cursor IPT; reply: TRUE
#define MLM_QUERYSEL 0x01CB               // mp1 = MLFQS_*; reply: IPT
#define MLM_QUERYFIRSTCHAR 0x01D6         // reply: IPT of the first visible character
#define MLM_SETFIRSTCHAR 0x01D7           // mp1 = IPT; reply: TRUE

#define MLFQS_MINMAXSEL 0
#define MLFQS_MINSEL 1
#define MLFQS_MAXSEL 2
#define MLFQS_ANCHORSEL 3
#define MLFQS_CURSORSEL 4

#define MLFIE_CFTEXT 0   // line breaks as "\r\n" on export; "\r\n" and "\n" on import
#define MLFIE_NOTRANS 1  // "\n" in both directions
#define MLFIE_WINFMT 2   // "\r\n" in both directions

#define MLN_OVERFLOW 0x0001
#define MLN_PIXHORZOVERFLOW 0x0002
#define MLN_PIXVERTOVERFLOW 0x0003
#define MLN_TEXTOVERFLOW 0x0004
#define MLN_VSCROLL 0x0005
#define MLN_HSCROLL 0x0006
#define MLN_CHANGE 0x0007
#define MLN_SETFOCUS 0x0008
#define MLN_KILLFOCUS 0x0009

// ---------------------------------------------------------------------------
// Slider (WC_SLIDER)

#define SLS_HORIZONTAL 0x0000L
#define SLS_VERTICAL 0x0001L
#define SLS_CENTER 0x0000L
#define SLS_BOTTOM 0x0002L
#define SLS_TOP 0x0004L
#define SLS_LEFT 0x0002L
#define SLS_RIGHT 0x0004L
#define SLS_SNAPTOINCREMENT 0x0008L
#define SLS_BUTTONSBOTTOM 0x0010L
#define SLS_BUTTONSLEFT 0x0010L
#define SLS_BUTTONSTOP 0x0020L
#define SLS_BUTTONSRIGHT 0x0020L
#define SLS_OWNERDRAW 0x0040L
#define SLS_READONLY 0x0080L
#define SLS_RIBBONSTRIP 0x0100L
#define SLS_HOMELEFT 0x0000L
#define SLS_HOMEBOTTOM 0x0000L
#define SLS_HOMERIGHT 0x0200L
#define SLS_HOMETOP 0x0200L
#define SLS_PRIMARYSCALE1 0x0000L
#define SLS_PRIMARYSCALE2 0x0400L

// Attribute (low word of mp1) and form (high word) of the slider-info messages.
#define SMA_SHAFTDIMENSIONS 0x0000      // query reply: length | breadth << 16; set mp2: breadth
#define SMA_SHAFTPOSITION 0x0001        // query reply: x | y << 16 in the control
#define SMA_SLIDERARMDIMENSIONS 0x0002  // query reply: width | height << 16
#define SMA_SLIDERARMPOSITION 0x0003    // with SMA_RANGEVALUE or SMA_INCREMENTVALUE
#define SMA_RANGEVALUE 0x0000           // arm position in pixels: reply position | shaft length << 16
#define SMA_INCREMENTVALUE 0x0001       // arm position in increments of the primary scale
#define SMA_SETALLTICKS 0xFFFF

#define SLM_ADDDETENT 0x0369
#define SLM_QUERYDETENTPOS 0x036A
#define SLM_QUERYSCALETEXT 0x036B
#define SLM_QUERYSLIDERINFO 0x036C  // mp1 = SMA_ attribute | form << 16; reply as SMA_
#define SLM_QUERYTICKPOS 0x036D     // mp1 = tick; reply: x | y << 16
#define SLM_QUERYTICKSIZE 0x036E    // mp1 = tick; reply: its length
#define SLM_REMOVEDETENT 0x036F
#define SLM_SETSCALETEXT 0x0370   // mp1 = tick, mp2 = PSZ; reply: TRUE
#define SLM_SETSLIDERINFO 0x0371  // mp1 = SMA_ attribute | form << 16, mp2 = value; reply: TRUE
#define SLM_SETTICKSIZE 0x0372    // mp1 = tick (SMA_SETALLTICKS) | length << 16; reply: TRUE

#define SLN_CHANGE 1
#define SLN_SLIDERTRACK 2
#define SLN_SETFOCUS 3
#define SLN_KILLFOCUS 4

// Control data of a slider (WinCreateWindow); without it the primary
// scale has 2 increments.
struct SLDCDATA {
  ULONG cbSize;
  USHORT usScale1Increments;
  USHORT usScale1Spacing;
  USHORT usScale2Increments;
  USHORT usScale2Spacing;
};
typedef SLDCDATA* PSLDCDATA;

#ifndef OS2_TOOLKIT_ONLY
// A slider has its shaft inset by these many pixels at each end: the shaft
// length is the control's length minus twice the inset (the emulation's name).
#define SLIDER_SHAFT_INSET 6
#endif

// ---------------------------------------------------------------------------
// Spin button (WC_SPINBUTTON)

#define SPBS_ALLCHARACTERS 0x00000000L
#define SPBS_NUMERICONLY 0x00000001L
#define SPBS_READONLY 0x00000002L
#define SPBS_JUSTDEFAULT 0x00000000L
#define SPBS_JUSTRIGHT 0x00000004L
#define SPBS_JUSTLEFT 0x00000008L
#define SPBS_JUSTCENTER 0x0000000CL
#define SPBS_MASTER 0x00000010L
#define SPBS_SERVANT 0x00000000L
#define SPBS_NOBORDER 0x00000020L
#define SPBS_PADWITHZEROS 0x00000080L
#define SPBS_FASTSPIN 0x00000100L

#define SPBM_OVERRIDESETLIMITS 0x0200  // mp1 = upper, mp2 = lower; reply: TRUE
#define SPBM_QUERYLIMITS 0x0201        // mp1 = PLONG upper, mp2 = PLONG lower; reply: TRUE
#define SPBM_SETTEXTLIMIT 0x0202       // mp1 = limit; reply: TRUE
#define SPBM_SPINUP 0x0203             // mp1 = steps; reply: TRUE
#define SPBM_SPINDOWN 0x0204           // mp1 = steps; reply: TRUE
#define SPBM_QUERYVALUE 0x0205         // mp1 = PLONG or buffer, mp2 = size | SPBQ_ << 16; reply: TRUE
#define SPBM_SETARRAY 0x0206           // mp1 = PSZ array, mp2 = count; reply: TRUE
#define SPBM_SETLIMITS 0x0207          // mp1 = upper, mp2 = lower; reply: TRUE
#define SPBM_SETCURRENTVALUE 0x0208    // mp1 = value or array index; reply: TRUE
#define SPBM_SETMASTER 0x0209          // mp1 = master; reply: TRUE

#define SPBQ_UPDATEIFVALID 0
#define SPBQ_ALWAYSUPDATE 1
#define SPBQ_DONOTUPDATE 3

#define SPBN_UPARROW 0x020A
#define SPBN_DOWNARROW 0x020B
#define SPBN_ENDSPIN 0x020C
#define SPBN_CHANGE 0x020D
#define SPBN_SETFOCUS 0x020E
#define SPBN_KILLFOCUS 0x020F

// ---------------------------------------------------------------------------
// Notebook (WC_NOTEBOOK)

#define BKS_BACKPAGESBR 0x00000001L
#define BKS_BACKPAGESBL 0x00000002L
#define BKS_BACKPAGESTR 0x00000004L
#define BKS_BACKPAGESTL 0x00000008L
#define BKS_MAJORTABRIGHT 0x00000010L
#define BKS_MAJORTABLEFT 0x00000020L
#define BKS_MAJORTABTOP 0x00000040L
#define BKS_MAJORTABBOTTOM 0x00000080L
#define BKS_SQUARETABS 0x00000000L
#define BKS_ROUNDEDTABS 0x00000100L
#define BKS_POLYGONTABS 0x00000200L
#define BKS_SOLIDBIND 0x00000000L
#define BKS_SPIRALBIND 0x00000400L
#define BKS_STATUSTEXTLEFT 0x00000000L
#define BKS_STATUSTEXTRIGHT 0x00001000L
#define BKS_STATUSTEXTCENTER 0x00002000L
#define BKS_TABTEXTLEFT 0x00000000L
#define BKS_TABTEXTRIGHT 0x00004000L
#define BKS_TABTEXTCENTER 0x00008000L

// Page order (low word) and page style (high word) of BKM_INSERTPAGE and
// BKM_QUERYPAGEID.
#define BKA_LAST 0x0002
#define BKA_FIRST 0x0004
#define BKA_NEXT 0x0008
#define BKA_PREV 0x0010
#define BKA_TOP 0x0020
#define BKA_STATUSTEXTON 0x0001
#define BKA_MAJOR 0x0040
#define BKA_MINOR 0x0080
#define BKA_AUTOPAGESIZE 0x0100
#define BKA_END 0x0200

#define BKM_CALCPAGERECT 0x0353
#define BKM_DELETEPAGE 0x0354  // mp1 = page id, mp2 = BKA_SINGLE or BKA_ALL; reply: TRUE
#define BKM_INSERTPAGE \
  0x0355  // mp1 = page id (for BKA_NEXT/PREV), mp2 = style | order << 16; reply: new page id, 0 on failure
#define BKM_INVALIDATETABS 0x0356
#define BKM_TURNTOPAGE 0x0357      // mp1 = page id; reply: TRUE
#define BKM_QUERYPAGECOUNT 0x0358  // reply: pages
#define BKM_QUERYPAGEID 0x0359     // mp1 = page id (for BKA_NEXT/PREV), mp2 = order | style << 16; reply: page id or 0
#define BKM_QUERYPAGEDATA 0x035A   // mp1 = page id; reply: the page's data
#define BKM_QUERYPAGEWINDOWHWND 0x035B  // mp1 = page id; reply: the page's window or 0
#define BKM_QUERYTABBITMAP 0x035C
#define BKM_QUERYTABTEXT 0x035D
#define BKM_SETDIMENSIONS 0x035E
#define BKM_SETPAGEDATA 0x035F        // mp1 = page id, mp2 = data; reply: TRUE
#define BKM_SETPAGEWINDOWHWND 0x0360  // mp1 = page id, mp2 = window; reply: TRUE
#define BKM_SETSTATUSLINETEXT 0x0361  // mp1 = page id, mp2 = PSZ; reply: TRUE
#define BKM_SETTABBITMAP 0x0362
#define BKM_SETTABTEXT 0x0363  // mp1 = page id, mp2 = PSZ; reply: TRUE

#define BKA_SINGLE 0x0001
#define BKA_TAB 0x0002
#define BKA_ALL 0x0004

// mp2 of BKN_PAGESELECTED.
struct PAGESELECTNOTIFY {
  HWND hwndBook;
  ULONG ulPageIdCur;
  ULONG ulPageIdNew;
};
typedef PAGESELECTNOTIFY* PPAGESELECTNOTIFY;

#define BKN_PAGESELECTED 130
#define BKN_NEWPAGESIZE 131
#define BKN_HELP 132
#define BKN_PAGEDELETED 133

// ---------------------------------------------------------------------------
// Title bar (WC_TITLEBAR)

#define TBM_SETHILITE 0x01E3    // mp1 = TRUE/FALSE; reply: TRUE
#define TBM_QUERYHILITE 0x01E4  // reply: TRUE when highlighted

// ---------------------------------------------------------------------------
// Container (WC_CONTAINER)

#define CCS_EXTENDSEL 0x00000001L
#define CCS_MULTIPLESEL 0x00000002L
#define CCS_SINGLESEL 0x00000004L
#define CCS_AUTOPOSITION 0x00000008L
#define CCS_VERIFYPOINTERS 0x00000010L
#define CCS_READONLY 0x00000020L
#define CCS_MINIRECORDCORE 0x00000040L

// Views and attributes (CNRINFO.flWindowAttr).
#define CV_TEXT 0x00000001L
#define CV_NAME 0x00000002L
#define CV_ICON 0x00000004L
#define CV_DETAIL 0x00000008L
#define CV_FLOW 0x00000010L
#define CV_MINI 0x00000020L
#define CV_TREE 0x00000040L
#define CV_GRID 0x00000080L
#define CA_CONTAINERTITLE 0x00000200L
#define CA_TITLESEPARATOR 0x00000400L
#define CA_TITLELEFT 0x00000800L
#define CA_TITLERIGHT 0x00001000L
#define CA_TITLECENTER 0x00000000L
#define CA_OWNERDRAW 0x00002000L
#define CA_DETAILSVIEWTITLES 0x00008000L
#define CA_ORDEREDTARGETEMPH 0x00010000L
#define CA_DRAWBITMAP 0x00020000L
#define CA_DRAWICON 0x00040000L
#define CA_TITLEREADONLY 0x00080000L
#define CA_OWNERPAINTBACKGROUND 0x00100000L
#define CA_MIXEDTARGETEMPH 0x00200000L
#define CA_TREELINE 0x00400000L

// Field attributes (FIELDINFO.flData and flTitle).
#define CFA_LEFT 0x00000001L
#define CFA_RIGHT 0x00000002L
#define CFA_CENTER 0x00000004L
#define CFA_TOP 0x00000008L
#define CFA_VCENTER 0x00000010L
#define CFA_BOTTOM 0x00000020L
#define CFA_INVISIBLE 0x00000040L
#define CFA_BITMAPORICON 0x00000100L
#define CFA_SEPARATOR 0x00000200L
#define CFA_HORZSEPARATOR 0x00000400L
#define CFA_STRING 0x00000800L
#define CFA_OWNER 0x00001000L
#define CFA_DATE 0x00002000L
#define CFA_TIME 0x00004000L
#define CFA_FITITLEREADONLY 0x00010000L
#define CFA_ULONG 0x00020000L
#define CFA_FIREADONLY 0x00008000L
// The attributes that give a column a 4-byte slot in each record.
#ifndef OS2_TOOLKIT_ONLY
// The attributes of columns with a value in each record (the emulation's name).
#define CFA_DATAMASK (CFA_BITMAPORICON | CFA_STRING | CFA_DATE | CFA_TIME | CFA_ULONG)
#endif

// Record attributes (RECORDCORE.flRecordAttr) and emphasis.
#define CRA_SELECTED 0x00000001L
#define CRA_TARGET 0x00000002L
#define CRA_CURSORED 0x00000004L
#define CRA_INUSE 0x00000008L
#define CRA_FILTERED 0x00000010L
#define CRA_DROPONABLE 0x00000020L
#define CRA_RECORDREADONLY 0x00000040L
#define CRA_EXPANDED 0x00000080L
#define CRA_COLLAPSED 0x00000100L

// CNRINFO fields named by CM_SETCNRINFO's mask.
#define CMA_PSORTRECORD 0x00000001L
#define CMA_PFIELDINFOLAST 0x00000002L
#define CMA_PFIELDINFOOBJECT 0x00000004L
#define CMA_CNRTITLE 0x00000008L
#define CMA_FLWINDOWATTR 0x00000010L
#define CMA_PTLORIGIN 0x00000020L
#define CMA_DELTA 0x00000040L
#define CMA_SLBITMAPORICON 0x00000080L
#define CMA_SLTREEBITMAPORICON 0x00000100L
#define CMA_TREEBITMAP 0x00000200L
#define CMA_TREEICON 0x00000400L
#define CMA_LINESPACING 0x00000800L
#define CMA_CXTREEINDENT 0x00001000L
#define CMA_CXTREELINE 0x00002000L
#define CMA_XVERTSPLITBAR 0x00004000L

// Orders: insertion (RECORDINSERT.pRecordOrder, FIELDINFOINSERT.pFieldInfoOrder,
// used as pointer values), z-order, and the search of CM_QUERYRECORD.
#define CMA_TOP 0x0001
#define CMA_BOTTOM 0x0002
#define CMA_FIRST 0x0010
#define CMA_LAST 0x0020
#define CMA_END 0x0040
#define CMA_PREV 0x0080
#define CMA_NEXT 0x0100
#define CMA_ICON 0x0800
#define CMA_TEXT 0x1000
#define CMA_ITEMORDER 0x0001
#define CMA_WINDOW 0x0002
// CM_REMOVERECORD and CM_REMOVEDETAILFIELDINFO flags (high word of mp2).
#define CMA_FREE 0x0001
#define CMA_INVALIDATE 0x0002

#define CM_ALLOCDETAILFIELDINFO 0x0330  // mp1 = count; reply: PFIELDINFO chain or 0
#define CM_ALLOCRECORD 0x0331           // mp1 = extra bytes, mp2 = count; reply: PRECORDCORE chain or 0
#define CM_ARRANGE 0x0332
#define CM_ERASERECORD 0x0333
#define CM_FILTER 0x0334
#define CM_FREEDETAILFIELDINFO 0x0335  // mp1 = PFIELDINFO array, mp2 = count; reply: TRUE
#define CM_FREERECORD 0x0336           // mp1 = PRECORDCORE array, mp2 = count; reply: TRUE
#define CM_HORZSCROLLSPLITWINDOW 0x0337
#define CM_INSERTDETAILFIELDINFO \
  0x0338                        // mp1 = PFIELDINFO chain, mp2 = PFIELDINFOINSERT; reply: columns now, 0 on error
#define CM_INSERTRECORD 0x0339  // mp1 = PRECORDCORE chain, mp2 = PRECORDINSERT; reply: records now, 0 on error
#define CM_INVALIDATEDETAILFIELDINFO 0x033A
#define CM_INVALIDATERECORD 0x033B  // mp1 = PRECORDCORE array, mp2 = count | CMA_ flags << 16; reply: TRUE
#define CM_PAINTBACKGROUND 0x033C
#define CM_QUERYCNRINFO 0x033D  // mp1 = PCNRINFO, mp2 = size; reply: bytes copied
#define CM_QUERYDETAILFIELDINFO \
  0x033E  // mp1 = PFIELDINFO (for CMA_NEXT/PREV), mp2 = CMA_FIRST/LAST/NEXT/PREV; reply: PFIELDINFO
#define CM_QUERYDRAGIMAGE 0x033F
#define CM_QUERYRECORD 0x0340  // mp1 = PRECORDCORE, mp2 = CMA_ order | CMA_ITEMORDER << 16; reply: PRECORDCORE or 0
#define CM_QUERYRECORDEMPHASIS \
  0x0341  // mp1 = PRECORDCORE to search after or CMA_FIRST, mp2 = CRA_ emphasis; reply: PRECORDCORE or 0
#define CM_QUERYRECORDFROMRECT 0x0342
#define CM_QUERYRECORDRECT 0x0343  // mp1 = PRECTL out, mp2 = PQUERYRECORDRECT; reply: TRUE
#define CM_QUERYVIEWPORTRECT 0x0344
#define CM_REMOVEDETAILFIELDINFO \
  0x0345  // mp1 = PFIELDINFO array, mp2 = count | CMA_ flags << 16; reply: columns left, -1 on error
#define CM_REMOVERECORD \
  0x0346  // mp1 = PRECORDCORE array (0: all), mp2 = count | CMA_ flags << 16; reply: records left, -1 on error
#define CM_SCROLLWINDOW 0x0347
#define CM_SEARCHSTRING 0x0348
#define CM_SETCNRINFO 0x0349         // mp1 = PCNRINFO, mp2 = CMA_ mask of the fields to set; reply: TRUE
#define CM_SETRECORDEMPHASIS 0x034A  // mp1 = PRECORDCORE, mp2 = on | CRA_ emphasis << 16; reply: TRUE
#define CM_SORTRECORD 0x034B
#define CM_OPENEDIT 0x034C
#define CM_CLOSEEDIT 0x034D
#define CM_COLLAPSETREE 0x034E
#define CM_EXPANDTREE 0x034F
#define CM_QUERYRECORDINFO 0x0350

#define CN_DRAGAFTER 101
#define CN_DRAGLEAVE 102
#define CN_DRAGOVER 103
#define CN_DROP 104
#define CN_DROPHELP 105
#define CN_ENTER 106  // mp2 = PNOTIFYRECORDENTER
#define CN_INITDRAG 107
#define CN_EMPHASIS 108  // mp2 = PNOTIFYRECORDEMPHASIS
#define CN_KILLFOCUS 109
#define CN_SCROLL 110
#define CN_QUERYDELTA 111
#define CN_SETFOCUS 112
#define CN_REALLOCPSZ 113
#define CN_BEGINEDIT 114
#define CN_ENDEDIT 115
#define CN_COLLAPSETREE 116
#define CN_EXPANDTREE 117
#define CN_HELP 118
#define CN_CONTEXTMENU 119  // mp2 = PRECORDCORE under the pointer, or 0

struct TREEITEMDESC {
  HBITMAP hbmExpanded;
  HBITMAP hbmCollapsed;
  HPOINTER hptrExpanded;
  HPOINTER hptrCollapsed;
};
typedef TREEITEMDESC* PTREEITEMDESC;

// The record core: 56 bytes, followed by the caller's data area.
struct RECORDCORE {
  ULONG cb;                           //  0: size of the core (+ data area, as the caller sets it)
  ULONG flRecordAttr;                 //  4: CRA_ attributes
  POINTL ptlIcon;                     //  8: position in icon view
  PTR32<RECORDCORE> preccNextRecord;  // 16: next record of an allocated chain
  PSZ32 pszIcon;                      // 20: text in icon view
  HPOINTER hptrIcon;                  // 24
  HPOINTER hptrMiniIcon;              // 28
  HBITMAP hbmBitmap;                  // 32
  HBITMAP hbmMiniBitmap;              // 36
  PTR32<TREEITEMDESC> pTreeItemDesc;  // 40
  PSZ32 pszText;                      // 44: text in text view
  PSZ32 pszName;                      // 48: text in name view
  PSZ32 pszTree;                      // 52: text in tree view
};
typedef RECORDCORE* PRECORDCORE;
static_assert(sizeof(RECORDCORE) == 56, "RECORDCORE keeps its 32-bit layout");

// The smaller record of a CCS_MINIRECORDCORE container: 28 bytes.
struct MINIRECORDCORE {
  ULONG cb;                               //  0
  ULONG flRecordAttr;                     //  4
  POINTL ptlIcon;                         //  8
  PTR32<MINIRECORDCORE> preccNextRecord;  // 16
  PSZ32 pszIcon;                          // 20
  HPOINTER hptrIcon;                      // 24
};
typedef MINIRECORDCORE* PMINIRECORDCORE;

// The 4-byte values of CFA_DATE and CFA_TIME columns.
struct CDATE {
  UCHAR day;
  UCHAR month;
  USHORT year;
};
typedef CDATE* PCDATE;
struct CTIME {
  UCHAR hours;
  UCHAR minutes;
  UCHAR seconds;
  UCHAR ucReserved;
};
typedef CTIME* PCTIME;

// One column of the details view: 32 bytes.
struct FIELDINFO {
  ULONG cb;                         //  0
  ULONG flData;                     //  4: CFA_ attributes of the column's data
  ULONG flTitle;                    //  8: CFA_ attributes of its title
  PVOID32 pTitleData;               // 12: the title text (PSZ)
  ULONG offStruct;                  // 16: offset of the column's slot in a record
  PVOID32 pUserData;                // 20
  PTR32<FIELDINFO> pNextFieldInfo;  // 24
  ULONG cxWidth;                    // 28: width in pixels, 0 = as wide as the data
};
typedef FIELDINFO* PFIELDINFO;
static_assert(sizeof(FIELDINFO) == 32, "FIELDINFO keeps its 32-bit layout");

struct FIELDINFOINSERT {
  ULONG cb;                          // 16
  PTR32<FIELDINFO> pFieldInfoOrder;  // CMA_FIRST, CMA_END or the column to insert after
  ULONG fInvalidateFieldInfo;
  ULONG cFieldInfoInsert;
};
typedef FIELDINFOINSERT* PFIELDINFOINSERT;
static_assert(sizeof(FIELDINFOINSERT) == 16, "FIELDINFOINSERT keeps its 32-bit layout");

struct RECORDINSERT {
  ULONG cb;                         // 24
  PTR32<RECORDCORE> pRecordOrder;   // CMA_FIRST, CMA_END or the record to insert after
  PTR32<RECORDCORE> pRecordParent;  // 0 for top-level records
  ULONG fInvalidateRecord;
  ULONG zOrder;  // CMA_TOP or CMA_BOTTOM
  ULONG cRecordsInsert;
};
typedef RECORDINSERT* PRECORDINSERT;
static_assert(sizeof(RECORDINSERT) == 24, "RECORDINSERT keeps its 32-bit layout");

struct CNRINFO {
  ULONG cb;                           //  0: 92
  PVOID32 pSortRecord;                //  4
  PTR32<FIELDINFO> pFieldInfoLast;    //  8: last column left of the split bar
  PTR32<FIELDINFO> pFieldInfoObject;  // 12
  PSZ32 pszCnrTitle;                  // 16
  ULONG flWindowAttr;                 // 20: CV_ and CA_ attributes
  POINTL ptlOrigin;                   // 24
  ULONG cDelta;                       // 32
  ULONG cRecords;                     // 36
  SIZEL slBitmapOrIcon;               // 40
  SIZEL slTreeBitmapOrIcon;           // 48
  HBITMAP hbmExpanded;                // 56
  HBITMAP hbmCollapsed;               // 60
  HPOINTER hptrExpanded;              // 64
  HPOINTER hptrCollapsed;             // 68
  LONG cyLineSpacing;                 // 72
  LONG cxTreeIndent;                  // 76
  LONG cxTreeLine;                    // 80
  ULONG cFields;                      // 84
  LONG xVertSplitbar;                 // 88
};
typedef CNRINFO* PCNRINFO;
static_assert(sizeof(CNRINFO) == 92, "CNRINFO keeps its 32-bit layout");

struct NOTIFYRECORDENTER {
  HWND hwndCnr;
  ULONG fKey;                 // TRUE when Enter was pressed, FALSE for a double click
  PTR32<RECORDCORE> pRecord;  // the cursored record, 0 when none
};
typedef NOTIFYRECORDENTER* PNOTIFYRECORDENTER;

struct NOTIFYRECORDEMPHASIS {
  HWND hwndCnr;
  PTR32<RECORDCORE> pRecord;
  ULONG fEmphasisMask;  // CRA_ bits that changed
};
typedef NOTIFYRECORDEMPHASIS* PNOTIFYRECORDEMPHASIS;

struct QUERYRECORDRECT {
  ULONG cb;
  PTR32<RECORDCORE> pRecord;
  ULONG fRightSplitWindow;
  ULONG fsExtent;
};
typedef QUERYRECORDRECT* PQUERYRECORDRECT;
// fsExtent: CMA_ICON, CMA_TEXT (above) and CMA_TREEICON.

#ifndef OS2_TOOLKIT_ONLY
// The value of a record's data slot at the given offset (4 bytes).
inline ULONG cnr_record_slot(const RECORDCORE* rec, ULONG offset) {
  ULONG v = 0;
  std::memcpy(&v, reinterpret_cast<const BYTE*>(rec) + offset, sizeof v);
  return v;
}
#endif

#ifdef OS2_TOOLKIT_ONLY
// Code that keeps to the OS/2 API uses the pointer fields as plain pointers
// and never names their 32-bit form.
#pragma GCC poison PTR32 PSZ32 PVOID32 os2_ptr32_encode os2_ptr32_decode
#endif
