#pragma once

#include <cstddef>
#include <cstdint>

// One function per fuzz target; fuzz/<name>.cpp defines it. The names match the folders of
// fuzz/corpus and fuzz/regressions.
void fuzzTextBetween(const uint8_t* data, size_t size);   // textbetween
void fuzzPercentDecode(const uint8_t* data, size_t size); // percentdecode
void fuzzRecordList(const uint8_t* data, size_t size);    // recordlist
void fuzzGbkStream(const uint8_t* data, size_t size);     // gbkstream
void fuzzShopPage(const uint8_t* data, size_t size);      // shoppage
void fuzzCategories(const uint8_t* data, size_t size);    // categories
void fuzzFeed(const uint8_t* data, size_t size);          // feed
void fuzzSignature(const uint8_t* data, size_t size);     // signature
void fuzzBackupFile(const uint8_t* data, size_t size);    // backupfile
void fuzzSitePages(const uint8_t* data, size_t size);     // sitepages
void fuzzHelperMessage(const uint8_t* data, size_t size); // helpermessage
