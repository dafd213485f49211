// The extension records of the data file: packages, their files, the
// functions each file exports to scripts, and the packages' options.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CExtensionPackage;

class CExtensionFunction {
public:
    virtual ~CExtensionFunction() = default;
    // The type of argument l (1 text, anything else a real); 2 above 15.
    int32_t GetArgType(int l) const { return l >= 0 && l < 16 ? argTypes[l] : 2; }

    std::string name;
    std::string externalName;
    int32_t callKind = 0;
    int32_t id = 0;
    int32_t argCount = -1;
    int32_t argTypes[16] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    int32_t returnType = 2;
    CExtensionPackage* package = nullptr;  // set when the function is bound
};

class CExtensionFile {
public:
    virtual ~CExtensionFile() = default;
    // Negative counts read as 0; records beyond the count go, new slots get
    // default records.
    void SetFunctionCount(int count);

    std::string fileName;
    int32_t kind = 0;
    std::string initName;
    std::string finalName;
    std::vector<std::unique_ptr<CExtensionFunction>> functions;
};

class CExtensionOption {
public:
    virtual ~CExtensionOption() = default;
    std::string name;
    std::string value;  // base64 as stored
    int32_t kind = 0;   // 0 bool, 1 real, 2 text
};

class CExtensionPackage {
public:
    CExtensionPackage() { Reset(); }
    virtual ~CExtensionPackage() = default;
    // Texts cleared, internal name "temp%d" with a random number below 999,
    // no files.
    void Reset();
    void SetFileCount(int count);
    void SetOptionCount(int count);
    // The first function of that name over the files in order, or null.
    CExtensionFunction* FindFunction(const char* name) const;

    std::string name;
    std::string version;
    std::string internalName;
    std::string fourthText;
    std::vector<std::unique_ptr<CExtensionFile>> files;
    std::vector<std::unique_ptr<CExtensionOption>> options;
};
