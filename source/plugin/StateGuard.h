#pragma once

// Checks a saved-state container before JUCE's XML reader sees its text.
// The reader decodes UTF-8 without bounds (a sequence cut by the end of the
// text makes it read past the buffer), recurses once per element level, and
// expands the entities of a document type recursively; none of this can be
// limited from outside, so such texts are refused. The plug-in never writes
// any of them.
namespace StateGuard
{
// False for a container whose text is not valid UTF-8, nests elements deeper
// than any state we write could, or holds a document type. A blob that is
// not a JUCE binary XML container passes (JUCE refuses it by itself).
bool isReadable(const void* data, int sizeInBytes) noexcept;
} // namespace StateGuard
