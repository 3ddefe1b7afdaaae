// The script functions that reach resources: the "Resource" class, the resource lookups and exports,
// and the file functions that act on the calling script's resource.
#pragma once

namespace Zenthic3D
{
class CResourceMgr;
class ReflectedClass;

// Returns the "Resource" class.
ReflectedClass* RegisterResourceFunctions(CResourceMgr* manager);
} // namespace Zenthic3D
