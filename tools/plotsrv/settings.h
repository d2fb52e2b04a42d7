// The answers plotsrv gives to status and specification requests, from a
// small ini file (see README.md).
#pragma once

#include <string>
#include <vector>

struct RollSetting {
    std::string text1;
    std::string text2;
};

struct PlotsrvSettings {
    // Status channel and API status record.
    std::string statusText = "Ready";
    std::vector<RollSetting> rolls;
    int trayCount = 0;  // the count reported; trays beyond the listed rolls are answered "not good"
    // Packet protocol specification.
    std::string modelName = "MODEL-06";
    int specRollCount = 0;
    bool manualFeed = true;
    std::vector<std::string> folderPages;  // folder text of each page, line ends included
    // API protocol record.
    unsigned int modelCode = 0x105;
    int folderType = 0;
    std::vector<std::string> folderPrograms;
    int programCount = 0;  // the count reported
};

// Defaults when path is empty. false with *error when the file cannot be read.
bool LoadSettings(const std::string& path, PlotsrvSettings* out, std::string* error);
