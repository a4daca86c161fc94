#pragma once

#include "engine/NodeReader.h"

// The code page of an ANSI store's own 8-bit texts, its folder names among
// them. Folders record no code page; the messages do (their message code
// page, else the Windows page of their internet code page), and a store's
// folders are named in the code page of the client that wrote its messages.
// So the store's page is the one most of its first messages are stored in,
// 1252 for a store without messages.
template <class F>
quint32 StoreCodePage(PstScanData<F> &data, NodeReader<F> &reader);

// How many messages decide.
constexpr int kStoreCodePageSample = 16;
