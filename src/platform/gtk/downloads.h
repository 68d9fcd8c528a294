// Wiring of a web view's downloads to a platform::DownloadHandler.
#pragma once

#include "platform/window.h"

typedef struct _WebKitWebView WebKitWebView;

namespace platform::gtk {

// Asks `handler` about every download of `view` (downloads of other views are left alone):
//  - when WebKit asks for the destination, a requested event whose proposed destination is
//    WebKit's default download folder (the XDG Downloads folder, else the home folder)
//    joined with the suggested file name. True sets the destination the handler left (and
//    allows replacing an existing file only when the handler allowed it); false, or a
//    destination that is not an absolute path, cancels the download. A download whose URL
//    text does not parse is cancelled without asking the handler;
//  - when the download ends, successfully or not, one finished event with the final path;
//    a download cancelled because the destination the handler gave is not an absolute
//    path gets one unsuccessful finished event with that destination, so that the
//    handler gives up a name it claimed for it.
// Requested events are handed over one at a time, in arrival order. A download whose
// destination is asked for while the handler is deciding another (its dialog runs a nested
// event loop) waits until that decision is made, and also until the download decided last
// has created its file or ended, so that a name just given out counts as taken on disk.
// An empty `handler` lets every download go to its proposed place.
// The wiring ends when the view is destroyed. Event-loop thread.
void attach_download_handler(WebKitWebView* view, platform::DownloadHandler handler);

}  // namespace platform::gtk
