// The program's icons as GdkPixbufs.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/gtk/glib_ptr.h"
#include "support/icon_image.h"

namespace platform::gtk {

// A pixbuf with its own copy of `icon`'s pixels, or null when the pixels do not match
// the icon's size or GDK cannot make one.
GObjectPtr<GdkPixbuf> pixbuf_of_icon(const support::IconImage& icon);

}  // namespace platform::gtk
