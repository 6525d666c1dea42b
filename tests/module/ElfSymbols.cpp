/*
 * Reads the whole file into memory and walks its section headers, collecting names from each
 * section of type SHT_DYNSYM. The section headers, the symbols and the header are copied out
 * through readRecord, which refuses any record that does not fit in the buffer. A failed symbol
 * read or a name offset beyond the file makes the whole answer empty, while an unreadable section
 * header only skips that section.
 */
#include "ElfSymbols.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace ElfSymbols
{
    namespace
    {
        template <typename Record>
        bool readRecord (const std::vector<char>& file, size_t offset, Record& record)
        {
            // Testing offset against the size first keeps the subtraction from wrapping; memcpy
            // then copies the record into a properly aligned object.
            if (offset > file.size() || file.size() - offset < sizeof (Record))
                return false;

            std::memcpy (&record, file.data() + offset, sizeof (Record));
            return true;
        }
    }

    std::vector<std::string> exportedNames (const std::string& path)
    {
        std::ifstream stream (path, std::ios::binary);
        const std::vector<char> file { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };

        Elf64_Ehdr header {};

        // Only 64-bit ELF files whose section header entries have the size of Elf64_Shdr are read;
        // anything else gives an empty list.
        if (! readRecord (file, 0, header) || std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0
            || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof (Elf64_Shdr))
            return {};

        const auto sectionAt = [&] (size_t index, Elf64_Shdr& section)
        {
            return readRecord (file, header.e_shoff + index * sizeof (Elf64_Shdr), section);
        };

        std::vector<std::string> names;

        for (size_t i = 0; i < header.e_shnum; ++i)
        {
            Elf64_Shdr symbols {}, strings {};

            // A dynamic symbol table's sh_link is the index of the string table that holds its
            // names.
            if (! sectionAt (i, symbols) || symbols.sh_type != SHT_DYNSYM || ! sectionAt (symbols.sh_link, strings))
                continue;

            // Entry 0 of every symbol table is the reserved null symbol.
            for (size_t offset = sizeof (Elf64_Sym); offset + sizeof (Elf64_Sym) <= symbols.sh_size; offset += sizeof (Elf64_Sym))
            {
                Elf64_Sym symbol {};

                if (! readRecord (file, symbols.sh_offset + offset, symbol))
                    return {};

                const auto binding = ELF64_ST_BIND (symbol.st_info);
                const auto visibility = ELF64_ST_VISIBILITY (symbol.st_other);

                // Undefined symbols are imports, so they are skipped, as are local bindings and
                // hidden or internal visibility.
                if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)
                    || (visibility != STV_DEFAULT && visibility != STV_PROTECTED))
                    continue;

                const auto nameOffset = strings.sh_offset + symbol.st_name;

                if (nameOffset >= file.size())
                    return {};

                // strnlen stops at the end of the file, so a name without a terminator ends there.
                names.emplace_back (file.data() + nameOffset, strnlen (file.data() + nameOffset, file.size() - nameOffset));
            }
        }

        // Sorted, so callers can compare against a fixed list regardless of symbol table order.
        std::sort (names.begin(), names.end());
        return names;
    }
}
