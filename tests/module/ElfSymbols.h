#pragma once

#include <string>
#include <vector>

namespace ElfSymbols
{
    /** The names that a 64-bit ELF shared object offers to the dynamic linker: the defined entries
        of its dynamic symbol table with global or weak binding and default or protected visibility,
        sorted. Empty when the file cannot be read as such an object. */
    std::vector<std::string> exportedNames (const std::string& path);
}
