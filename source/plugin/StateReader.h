#pragma once
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

// Reads a saved state into a value tree without any XML parser of JUCE's.
// JUCE's reader accepts far more than the plug-in ever writes, and that extra
// is where it hangs (a processing instruction followed by text) or reads past
// its buffer (a character reference cut off at the end). This reader accepts
// only the grammar JUCE's writer produces for a value tree:
//
//   document  := declaration? S? element S?
//   element   := '<' Name (S attribute)* S? ('/>' | '>' (S | element)* '</' Name S? '>')
//   attribute := Name S? '=' S? '"' (character | reference)* '"'
//   reference := '&amp;' | '&lt;' | '&gt;' | '&quot;' | '&apos;' | '&#' decimal ';'
//
// where S is space, tab, carriage return or line feed, a character is valid
// UTF-8 other than '<', '&', '"' and control characters, and the declaration
// is '<?xml version="1.0"' with an optional UTF-8 encoding and standalone
// flag. Comments, processing instructions after the declaration, CDATA,
// document types, text content, duplicate attributes, mismatched end tags,
// nesting deeper than maxDepth, more than maxElements elements or
// maxAttributes attributes on one, and anything after the root are refused.
// One pass over the text, whatever it holds, and no more than maxBytes of it:
// the counts keep every step short (an element's attributes are searched
// linearly, and every new name enters JUCE's global string pool).
namespace StateReader
{
constexpr int maxDepth = 16;       // our states are two levels deep
constexpr int maxElements = 512;   // we write under fifty
constexpr int maxAttributes = 16;  // we write two on each element
constexpr int maxBytes = ZUK_MAX_STATE_BYTES; // we write a few kilobytes

// The tree a JUCE binary XML container (AudioProcessor::copyXmlToBinary)
// holds, or an invalid tree when the blob is larger than maxBytes or is not
// such a container, its declared text runs past the end of the data, or the
// text is not in the grammar above.
juce::ValueTree readContainer(const void* data, int sizeInBytes);

// The same for a document text alone.
juce::ValueTree readDocument(const char* text, size_t length);
} // namespace StateReader
