#include <Server/Elements/CVehicleColours.h>

#include <Engine/CFileSystem.h>
#include <Engine/CTextReader.h>
#include <Engine/Context.h>
#include <Engine/Strong.h>

#include <cstdio>

namespace Zenthic3D
{
namespace
{
// The longest line a colour file may hold. The buffer has one byte more, so that a line that fills it
// shows it was cut: such a line is refused whole rather than read from its first part.
constexpr size_t MAX_LINE = 127;
} // namespace

const char* CVehicleColours::GetFileName(int game)
{
    switch (game)
    {
    case 1:
        return "/vehiclecolours.conf";
    case 2:
        return "/vehiclecolours_vc.conf";
    case 3:
        return "/vehiclecolours_sa.conf";
    case 5:
        return "/vehiclecolours_iv.conf";
    default:
        return nullptr;
    }
}

bool CVehicleColours::Load(const char* path)
{
    Strong<Stream> file(GGlobal::m_pContext->GetFileSystem()->Open(path, false));
    if (!file)
        return false;
    Clear();
    CTextReader reader(file.Get());
    char line[MAX_LINE + 2];
    size_t length = 0;
    for (int number = 1; reader.ReadLine(line, sizeof(line), &length); ++number)
    {
        if (length == 0 || line[0] == '#' || line[0] == '\r' || line[0] == '\n')
            continue;
        int model = 0;
        int colours[4] = {0, 0, 0, 0};
        int numbers = length > MAX_LINE ? 0
                                        : sscanf(line, "%d %d %d %d %d", &model, &colours[0], &colours[1],
                                                 &colours[2], &colours[3]);
        if (numbers < 3)
        {
            GLogMessage(LOG_WARNING, "vehiclecolours.conf[%d] - bad syntax '%s'", number, line);
            continue;
        }
        tColourDefinition definition;
        // The low byte: a colour index names one of at most 256 table entries.
        for (int index = 0; index < 4; ++index)
            definition.m_Colours[index] = static_cast<uint8_t>(colours[index]);
        FindDefinitions(static_cast<uint32_t>(model)).push_back(definition);
    }
    return true;
}

CVehicleColours::Definitions& CVehicleColours::FindDefinitions(uint32_t model)
{
    return m_Definitions[model];
}

const tColourDefinition* CVehicleColours::Choose(uint32_t model, uint32_t random1, uint32_t random2) const
{
    auto found = m_Definitions.find(model);
    if (found == m_Definitions.end() || found->second.empty())
        return nullptr;
    // rand() may give only 15 bits; the second value adds the lowest bit.
    uint32_t index = ((random1 * 2) | (random2 & 1)) % static_cast<uint32_t>(found->second.size());
    return &found->second[index];
}
} // namespace Zenthic3D
