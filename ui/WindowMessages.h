// The program's window messages: their numbers are the internal interface between the main window, the
// printer list, the viewers, the column settings dialog and the monitor worker. A printer name travels as
// wParam = a pointer to its zero-terminated UTF-8 text, which stays valid until the receiver has handled the
// message (the sender owns it: a window's own name field that lives as long as the window). No message
// carries a pointer into the printer entries the worker writes: a window asks for a copy, which the main
// window takes under the entries' lock into a place the asking window owns.
// Sent messages (S) return a result; posted ones (P) return nothing.
#pragma once

#include <cstdint>

namespace tallywick::ui::WindowMessages
{

// To the main window.
// P  lParam = mouse event (kTrayDoubleClick, kTrayRightButtonUp)
constexpr std::uint32_t kTrayCallback = 0x401;
// P  wParam 1 = OK, other = Cancel
constexpr std::uint32_t kColumnSettingsClosed = 0x402;
// P  wParam = printer name (viewer closing; list untick)
constexpr std::uint32_t kCloseViewer = 0x403;
// P  a viewer was activated
constexpr std::uint32_t kViewerActivated = 0x404;
// S  from the worker: wParam name, lParam StatusNotice*
constexpr std::uint32_t kStatusNotice = 0x411;
// P  from the worker: new jobs are in job logs (CMonitorThread::TakeStoredJobLogs says which)
constexpr std::uint32_t kJobsStored = 0x418;
// S  wParam = printer name, lParam = the asker's comm::PrinterSnapshot to fill; 1 when filled, else 0
constexpr std::uint32_t kGetPrinterEntry = 0x420;
// P  watch settings, then restart monitoring
constexpr std::uint32_t kWatchSettings = 0x430;
// S  returns the column settings dialog (non-zero while it exists)
constexpr std::uint32_t kGetColumnSettings = 0x431;
// P  the version window
constexpr std::uint32_t kShowVersion = 0x432;
// P  open the column settings dialog, or bring it to the front
constexpr std::uint32_t kOpenColumnSettings = 0x434;
// P  also from a second start of the program
constexpr std::uint32_t kShowPrinterList = 0x441;
// S  lParam = the asker's std::vector<comm::PrinterSnapshot> to fill with every entry; returns 1
constexpr std::uint32_t kGetPrinterEntries = 0x442;
// P  wParam = printer name
constexpr std::uint32_t kOpenViewer = 0x443;
// P  a viewer's load started or ended
constexpr std::uint32_t kViewerLoading = 0x445;
// P  open the totals window, or bring it to the front (tray menu, printer list)
constexpr std::uint32_t kOpenTotals = 0x470;
// P  open the price list and accounts window, or bring it to the front (tray menu, printer list, totals)
constexpr std::uint32_t kOpenPriceList = 0x471;
// P  from the worker; nothing acts on it
constexpr std::uint32_t kWorkerEnded = 0x4FF;

// From the main window to the printer list.
// P  a viewer was closed: the list takes its ticks afresh from the open viewers
constexpr std::uint32_t kViewerClosed = 0x403;
// P  redraw
constexpr std::uint32_t kRedrawList = 0x421;
// P  reload the printer names
constexpr std::uint32_t kReloadPrinters = 0x422;
// P  a viewer refused to close while it loads: the list takes its ticks afresh from the open viewers
constexpr std::uint32_t kCloseRefused = 0x444;
// P  the list to itself after a request to the main window: wParam the request's number; the main window
//    has handled it and every request before it
constexpr std::uint32_t kRequestHandled = 0x446;

// To every viewer (0x437 also from a viewer to the main window, which passes it on).
// P  a viewer to itself: the start-up load
constexpr std::uint32_t kViewerStartLoad = 0x433;
// P  the shown columns changed
constexpr std::uint32_t kColumnsChanged = 0x435;
// P  the length unit changed
constexpr std::uint32_t kUnitChanged = 0x437;
// P  new jobs are in the viewer's job log: it adds them to its list
constexpr std::uint32_t kViewerJobsStored = 0x439;

// What the tray callback carries in lParam.
// the left button's double click
constexpr std::intptr_t kTrayDoubleClick = 0x203;
// the right button released
constexpr std::intptr_t kTrayRightButtonUp = 0x205;

} // namespace tallywick::ui::WindowMessages
