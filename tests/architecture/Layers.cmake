# The layers of the source tree, lowest first, for IncludeLayers.cmake. A file
# may include a file of its own layer or of a layer listed before it; a private
# header (a name ending in _p.hpp or _p.inc) only from its own layer, unless a
# kx_opens row opens it to another.
#
#   kx_layer(<name> <folder or file>...)   paths relative to the source folder; a file is
#                                           in the layer of the longest path that holds it
#   kx_opens(<private header>... TO <layer>...)  a layer name ending in * stands for every
#                                           layer whose name starts with what comes before it
#   kx_include_roots(<folder>...)           where an include not found next to its file is
#                                           looked up, in order
#
# That the plug-in side includes no runtime header (kxhost/) is the rule of
# host/cmake/InterfaceIncludes.cmake; that only the framework's own tests reach
# framework/src is the rule of framework/cmake/PrivateIncludes.cmake.

kx_include_roots(host/include host/src framework/include framework/src tools/vkcheck tests bench .)

kx_layer(framework framework/include framework/src)

# The host runtime's rooms (host/src/<room>), each with the interface headers it implements.
kx_layer(host.core host/src/core host/include/hostapi
         host/include/kxhost/HostError.hpp host/include/kxhost/Parallel.hpp)
kx_layer(host.text host/src/text host/include/text)
kx_layer(host.files host/src/files host/include/kxhost/FileWriter.hpp host/include/kxhost/SameFile.hpp
         host/include/kxhost/InstallationRoot.hpp)
kx_layer(host.json host/src/json host/include/kxhost/JsonDocument.hpp)
kx_layer(host.results host/src/results host/include/resultdetail host/include/edittimecheck/ResultCollection.hpp
         host/include/kxhost/CheckProbe.hpp)
kx_layer(host.catalog host/src/catalog host/include/i18n host/include/kxhost/CatalogStore.hpp)
kx_layer(host.diagnostics host/src/diagnostics host/include/diagnostic host/include/kxhost/HostDiagnostic.hpp)
kx_layer(host.config host/src/config host/include/vkcheck/config host/include/kxhost/ConfigurationLoader.hpp
         host/include/kxhost/ConfigurationManagement.hpp)
kx_layer(host.model host/src/model host/include/vkobject host/include/kxhost/Model.hpp
         host/include/kxhost/ModelBatch.hpp host/include/kxhost/ModelComparison.hpp
         host/include/kxhost/ModelEditor.hpp host/include/kxhost/SourceLocation.hpp
         host/include/kxhost/BlockQueryProbe.hpp)
kx_layer(host.script host/src/script host/include/scripting host/include/kxhost/ScriptFunctions.hpp)
kx_layer(host.walk host/src/walk host/include/edittimecheck host/include/zenobj host/include/DA
         host/include/kxhost/BlockChecker.hpp host/include/kxhost/CheckSession.hpp
         host/include/kxhost/Managers.hpp)

# The runtime's private headers that serve more than their own room.
# The one holder of every process-wide service.
kx_opens(host/src/core/ReplaceableInstance_p.hpp TO host.*)
kx_opens(host/src/text/Utf8_p.hpp TO host.files host.json host.catalog)
# Every file the runtime reads goes through its regular-file reader and, for JSON, one reader.
kx_opens(host/src/files/Files_p.hpp TO host.json host.catalog host.config host.model)
kx_opens(host/src/json/JsonReader_p.hpp host/src/json/JsonDocument_p.hpp TO host.catalog host.config host.model)
kx_opens(host/src/json/JsonInput_p.hpp host/src/json/EntryIndex_p.hpp host/src/json/FastJsonEvents_p.inc TO host.model)
# A block's state is the model's; the scope sets and the walks read it through VKBlock::RuntimeAccess.
kx_opens(host/src/model/BlockAccess_p.hpp TO host.walk)

kx_layer(plugin checks plugin)
# Writes the bundle's rules.json from the checks at build time.
kx_layer(rules tools/rules)

# The runner's rooms: the report formats know nothing of how they are asked for; the start-up of
# the checks uses only the reports' rule data; the server and the language server (which keeps its
# documents in the server's workspaces) come next, then the command line, which runs them all, and main.
kx_layer(vkcheck.report tools/vkcheck/report)
kx_layer(vkcheck.environment tools/vkcheck/environment)
kx_layer(vkcheck.serve tools/vkcheck/serve)
kx_layer(vkcheck.lsp tools/vkcheck/lsp)
kx_layer(vkcheck.cli tools/vkcheck/cli)
kx_layer(vkcheck.main tools/vkcheck/main.cpp)

kx_layer(tests tests bench fuzz)
