// The script "TextReader" class: a text reader of its own over a "Stream" object's stream.
#pragma once

namespace Zenthic3D
{
class CNativeState;
class CScripting;
class CTextReader;

void RegisterTextReaderClass(CScripting* scripting);
// Returns the reader's next line without its line end, or null at the end of the text.
void ReturnNextLine(CNativeState* state, CTextReader* reader);
} // namespace Zenthic3D
