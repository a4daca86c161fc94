#pragma once

#include "items/PstItem.h"
#include "store/PstFormat.h"

// The preview: one clicked item, on the window thread, fills the preview
// buffers (browse/PreviewBuffers.h) instead of a file.

// A mail: its HTML body with its charset, else its plain body, else the
// text of its RTF body in the store's form; its attachment names, and one
// file per attachment in the private preview folder (an attached message as
// MIME text, named ".eml"). The attachment lists
// start afresh for each mail; a body buffer that this mail does not set
// keeps what it held.
template <class F>
void FillMailPreview(const PstItem &item);

// An appointment: its plain body, when it has appointment fields and a body.
template <class F>
void FillAppointmentPreview(const PstItem &item);

extern template void FillMailPreview<Format2002>(const PstItem &);
extern template void FillMailPreview<Format2003>(const PstItem &);
extern template void FillAppointmentPreview<Format2002>(const PstItem &);
extern template void FillAppointmentPreview<Format2003>(const PstItem &);
