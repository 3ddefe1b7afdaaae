// The script "Stream" class: byte, number and string I/O on the streams that file functions hand out.
#pragma once

namespace Zenthic3D
{
class CScripting;

// Objects of the class are made only by CNativeState::ReturnStream; it has no script constructor.
void RegisterStreamClass(CScripting* scripting);
} // namespace Zenthic3D
