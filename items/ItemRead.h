#pragma once

// How much of an item a read decodes.
enum class ItemRead {
    // Everything: property context, recipients, attachment objects with
    // their data, attached messages.
    Whole,
    // What a row of the item list and the walk's tests of an item need: the
    // property context, and one attachment per row of the attachment table
    // with that row's values only. No recipient table, no attachment object,
    // no attachment data.
    RowFields,
};
