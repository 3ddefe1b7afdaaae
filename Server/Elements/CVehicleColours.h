// The colour combinations a new vehicle may get, per model, read from the game's colour file at
// start-up. Held by value by the game server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Zenthic3D
{
// Four indices into the game's own colour table, each 0 to 255.
struct tColourDefinition
{
    uint32_t m_Colours[4];
};

class CVehicleColours
{
public:
    using Definitions = std::vector<tColourDefinition>;

    // The colour file of a game number, or null for a game that has none.
    static const char* GetFileName(int game);

    // Replaces the table with the definitions of the file, read through the file system. False, with
    // the table untouched, when the file cannot be opened; lines that hold no definition are logged
    // and skipped.
    bool Load(const char* path);
    // The model's list in file order, created empty when the model has none yet.
    Definitions& FindDefinitions(uint32_t model);
    // The definition picked by two successive rand() values; null when the model has none.
    const tColourDefinition* Choose(uint32_t model, uint32_t random1, uint32_t random2) const;
    void Clear() { m_Definitions.clear(); }
    // Models with a list, empty lists included.
    size_t GetModelCount() const { return m_Definitions.size(); }

private:
    std::unordered_map<uint32_t, Definitions> m_Definitions;
};
} // namespace Zenthic3D
