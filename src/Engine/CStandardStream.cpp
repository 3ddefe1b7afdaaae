#include <Engine/CStandardStream.h>

namespace Zenthic3D
{
CStandardStream::~CStandardStream()
{
    if (m_pFile)
        fclose(m_pFile);
}

size_t CStandardStream::Read(void* buffer, size_t size)
{
    return fread(buffer, 1, size, m_pFile);
}

size_t CStandardStream::Write(const void* data, size_t size)
{
    return fwrite(data, 1, size, m_pFile);
}

bool CStandardStream::Seek(int64_t offset, int whence)
{
    static const int origins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < 0 || whence > 2)
        return false;
    return fseeko(m_pFile, offset, origins[whence]) == 0;
}

int64_t CStandardStream::Tell()
{
    return ftello(m_pFile);
}

void CStandardStream::Flush()
{
    fflush(m_pFile);
}
} // namespace Zenthic3D
