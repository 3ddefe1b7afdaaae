// Builds small TAR archives in memory for the archive and file system tests.
#pragma once

#include <Engine/CUnlimitedStream.h>
#include <Engine/Strong.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace TarTest
{
struct tMember
{
    std::string name;
    std::string data;
    // '0' marks a regular file; Directory sets '5'.
    char type = '0';
    std::string prefix;     // ustar prefix field
    bool ustar = true;      // "ustar" magic, else an old-style header
    bool signedSum = false; // checksum as a signed byte sum
    int checksumDelta = 0;  // added to the correct checksum
    std::string sizeField;  // replaces the octal size when not empty
    // Octal literal, written into the header's 12-byte octal time field.
    int64_t mtime = 01234567;
};

inline void PutOctal(uint8_t* field, size_t length, int64_t value)
{
    // snprintf writes length−1 zero-padded octal digits and a NUL in the last byte; for example,
    // length 8 and 0644 give "0000644".
    std::snprintf(reinterpret_cast<char*>(field), length, "%0*llo", static_cast<int>(length - 1),
                  static_cast<long long>(value));
}

inline std::vector<uint8_t> Header(const tMember& member)
{
    // Starts all zero, so unset fields and name tails read as NUL.
    std::vector<uint8_t> header(512, 0);
    std::memcpy(&header[0], member.name.data(), std::min<size_t>(member.name.size(), 100));
    PutOctal(&header[100], 8, 0644);
    PutOctal(&header[108], 8, 1000);
    PutOctal(&header[116], 8, 1000);
    if (member.sizeField.empty())
        PutOctal(&header[124], 12, static_cast<int64_t>(member.data.size()));
    else
        std::memcpy(&header[124], member.sizeField.data(), std::min<size_t>(member.sizeField.size(), 12));
    PutOctal(&header[136], 12, member.mtime);
    header[156] = static_cast<uint8_t>(member.type);
    if (member.ustar)
    {
        // Six bytes copies "ustar" with its NUL, then the two version digits follow at 263.
        std::memcpy(&header[257], "ustar", 6);
        std::memcpy(&header[263], "00", 2);
        std::memcpy(&header[345], member.prefix.data(), std::min<size_t>(member.prefix.size(), 155));
    }
    else if (!member.prefix.empty())
        std::memcpy(&header[345], member.prefix.data(), std::min<size_t>(member.prefix.size(), 155));
    // The checksum is summed with its own 8 bytes counted as spaces, so they are set before
    // summing.
    std::memset(&header[148], ' ', 8);
    long long sum = 0;
    for (uint8_t byte : header)
        sum += member.signedSum ? static_cast<int8_t>(byte) : byte;
    sum += member.checksumDelta;
    // Six octal digits and a NUL fill bytes 148 to 154; byte 155 keeps its space. The mask keeps
    // the value within six digits.
    std::snprintf(reinterpret_cast<char*>(&header[148]), 7, "%06llo", sum & 0777777);
    return header;
}

// Members, their data padded to blocks, then `endBlocks` zero blocks.
inline std::string Build(const std::vector<tMember>& members, int endBlocks = 2)
{
    std::string archive;
    for (const tMember& member : members)
    {
        std::vector<uint8_t> header = Header(member);
        archive.append(header.begin(), header.end());
        archive += member.data;
        // Pads data to a whole block: 700 bytes gives (512 − 188) % 512 = 324 more, while 0 or 512
        // bytes gives none.
        archive.append((512 - member.data.size() % 512) % 512, '\0');
    }
    // Two zero blocks, 1024 bytes, mark the end of the archive by default.
    archive.append(static_cast<size_t>(endBlocks) * 512, '\0');
    return archive;
}

inline tMember File(const std::string& name, const std::string& data)
{
    tMember member;
    member.name = name;
    member.data = data;
    return member;
}

inline tMember Directory(const std::string& name)
{
    tMember member;
    member.name = name;
    member.type = '5';
    return member;
}

inline Zenthic3D::Strong<Zenthic3D::CUnlimitedStream> ToStream(const std::string& bytes)
{
    Zenthic3D::Strong<Zenthic3D::CUnlimitedStream> stream(new Zenthic3D::CUnlimitedStream);
    stream->Write(bytes.data(), bytes.size());
    // Writing leaves the position at the end; without seeking back, Read would see no bytes.
    stream->Seek(0, Zenthic3D::SEEK_ORIGIN_BEGIN);
    return stream;
}
} // namespace TarTest
