// The version resource that Windows shows for the module ("Details" of the file), as far as it can
// be seen here: JUCE's build writes it as a resource script with its juceaide tool from the same
// plug-in description on every platform, and only the compiling and linking happen on Windows.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

extern char** environ;

namespace
{
    std::string trim (const std::string& text)
    {
        const auto first = text.find_first_not_of (" \t\r");
        const auto last = text.find_last_not_of (" \t\r");
        return first == std::string::npos ? std::string() : text.substr (first, last - first + 1);
    }

    /** A quoted resource-script text, unquoted. A VERSIONINFO string is stored as written, so
        scripts end each one with an explicit "\0"; what Windows shows is the text before it. */
    std::string unquote (std::string text)
    {
        text = trim (text);

        if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            text = text.substr (1, text.size() - 2);

        if (text.size() >= 2 && text.compare (text.size() - 2, 2, "\\0") == 0)
            text.resize (text.size() - 2);

        std::string plain;

        for (size_t i = 0; i < text.size(); ++i)
        {
            plain += text[i];

            if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"')
                ++i;
        }

        return plain;
    }

    /** The VERSIONINFO resource of a resource script, as the resource compiler reads it. */
    struct VersionResource
    {
        std::string resourceId;
        std::map<std::string, std::string> fixedInfo;
        std::vector<std::string> stringBlocks;
        std::vector<std::pair<std::string, std::string>> strings;
        std::string translation;

        /** A fixed-info statement as written, or the resource compiler's value for one left out. */
        std::string fixed (const std::string& statement) const
        {
            if (const auto found = fixedInfo.find (statement); found != fixedInfo.end())
                return found->second;

            return statement == "FILEVERSION" || statement == "PRODUCTVERSION" ? "0,0,0,0" : "0";
        }
    };

    VersionResource parse (const std::string& script)
    {
        VersionResource resource;
        std::istringstream lines (script);
        std::string line;
        std::vector<std::string> blocks;
        bool inResource = false, inFixedInfo = false;

        while (std::getline (lines, line))
        {
            line = trim (line);

            if (! inResource)
            {
                if (const auto at = line.find (" VERSIONINFO"); at != std::string::npos)
                {
                    resource.resourceId = trim (line.substr (0, at));
                    inResource = inFixedInfo = true;
                }

                continue;
            }

            if (line == "BEGIN")
            {
                inFixedInfo = false;
                continue;
            }

            if (line == "END")
            {
                if (blocks.empty())
                    break;

                blocks.pop_back();
                continue;
            }

            const auto keyword = line.substr (0, line.find_first_of (" \t"));
            const auto rest = trim (line.substr (keyword.size()));

            if (inFixedInfo && ! keyword.empty())
            {
                std::string value;

                for (auto c : rest)
                    if (c != ' ')
                        value += c;

                resource.fixedInfo[keyword] = value;
            }
            else if (keyword == "BLOCK")
            {
                blocks.push_back (unquote (rest));

                if (blocks.size() == 2 && blocks[0] == "StringFileInfo")
                    resource.stringBlocks.push_back (blocks[1]);
            }
            else if (keyword == "VALUE" && ! blocks.empty())
            {
                const auto comma = rest.find (',');
                const auto name = unquote (rest.substr (0, comma));
                const auto value = comma == std::string::npos ? std::string() : rest.substr (comma + 1);

                if (blocks[0] == "StringFileInfo")
                    resource.strings.emplace_back (name, unquote (value));
                else if (blocks[0] == "VarFileInfo" && name == "Translation")
                    resource.translation = trim (value);
            }
        }

        return resource;
    }

    /** Runs a program to its end; its exit status, or -1 if it could not run. */
    int run (std::vector<std::string> arguments)
    {
        std::vector<char*> argv;

        for (auto& argument : arguments)
            argv.push_back (argument.data());

        argv.push_back (nullptr);

        pid_t pid = -1;

        if (posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return -1;

        int status = 0;

        if (waitpid (pid, &status, 0) != pid || ! WIFEXITED (status))
            return -1;

        return WEXITSTATUS (status);
    }
}

TEST (WindowsVersionResource, IsWhatJucesToolWritesFromThePluginDescription)
{
    const auto script = std::filesystem::temp_directory_path() / ("quorel-version-" + std::to_string (getpid()) + ".rc");
    ASSERT_EQ (run ({ QUOREL_JUCEAIDE, "rcfile", QUOREL_PLUGIN_INFO_FILE, script.string() }), 0);

    std::ifstream stream (script);
    const std::string text { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
    std::filesystem::remove (script);

    const auto resource = parse (text);

    EXPECT_EQ (resource.resourceId, "VS_VERSION_INFO");  // resource ID 1

    const std::pair<const char*, const char*> fixedInfo[] {
        { "FILEVERSION", "0,1,1,0" },
        { "PRODUCTVERSION", "0,0,0,0" },  // JUCE writes none, so the compiler leaves it zero
        { "FILEFLAGSMASK", "0" },
        { "FILEFLAGS", "0" },
        { "FILEOS", "0" },
        { "FILETYPE", "0" },  // not VFT_DLL
        { "FILESUBTYPE", "0" },
    };

    for (const auto& [statement, value] : fixedInfo)
        EXPECT_EQ (resource.fixed (statement), value) << statement;

    EXPECT_EQ (resource.stringBlocks, std::vector<std::string> { "040904E4" });

    const std::vector<std::pair<std::string, std::string>> strings {
        { "CompanyName", "Quorel Music" },
        { "FileDescription", "Quorel LTC Reader" },
        { "FileVersion", "0.1.1" },
        { "ProductName", "Quorel LTC Reader" },
        { "ProductVersion", "0.1.1" },
    };

    EXPECT_EQ (resource.strings, strings);
    EXPECT_EQ (resource.translation, "0x409, 1252");
}
