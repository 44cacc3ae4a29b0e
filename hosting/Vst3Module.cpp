/*
 * Hosts a VST3 bundle directly through the SDK interfaces, without JUCE's hosting layer. Opening
 * loads the shared library, runs its entry function and fetches the factory; the factory's class
 * list then leads to a component, whose paired controller is created, connected and given the
 * component's state. Teardown runs in the opposite order. Instances execute code from the loaded
 * library and take no hold on the module, so they must be destroyed before it.
 */
#include "Vst3Module.h"

#include <dlfcn.h>

namespace corvane::hosting
{
namespace
{
    using ModuleEntryFunction = bool (*) (void*);
    using ModuleExitFunction = bool (*)();
    using GetFactoryFunction = Steinberg::IPluginFactory* (*)();

    // On Linux the library sits in Contents/<architecture>-linux/<name>.so.
    juce::File moduleLibrary (const juce::File& bundle)
    {
        // For a bundle named Example.vst3 this gives Example.so.
        const auto libraryName = bundle.getFileNameWithoutExtension() + ".so";

        for (const auto& folder : bundle.getChildFile ("Contents").findChildFiles (juce::File::findDirectories, false, "*-linux"))
            if (folder.getChildFile (libraryName).existsAsFile())
                return folder.getChildFile (libraryName);

        // This path isn't checked for existence; if it is missing, dlopen fails and the error
        // names it.
        return bundle.getChildFile ("Contents").getChildFile (libraryName);
    }

    template <typename Function>
    Function symbol (void* library, const char* name)
    {
        // Gives null for a missing symbol, so callers test the result before calling it.
        return reinterpret_cast<Function> (dlsym (library, name));
    }

    template <typename Interface>
    Steinberg::IPtr<Interface> queryInterface (Steinberg::FUnknown* object)
    {
        Interface* result = nullptr;

        if (object == nullptr || object->queryInterface (Interface::iid, reinterpret_cast<void**> (&result)) != Steinberg::kResultOk)
            return {};

        // queryInterface has already added a reference for the caller; owned() takes it over
        // without adding a second one, which would never be released.
        return Steinberg::owned (result);
    }

    template <typename Interface>
    Steinberg::IPtr<Interface> createFromFactory (Steinberg::IPluginFactory& factory, const Steinberg::TUID classId)
    {
        Interface* result = nullptr;

        if (factory.createInstance (classId, Interface::iid, reinterpret_cast<void**> (&result)) != Steinberg::kResultOk)
            return {};

        // The new object arrives with one reference, which the returned pointer takes over.
        return Steinberg::owned (result);
    }
} // namespace

std::unique_ptr<Vst3Module> Vst3Module::open (const juce::File& bundle, juce::String& error)
{
    const auto libraryFile = moduleLibrary (bundle);
    std::unique_ptr<Vst3Module> module (new Vst3Module());
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
    // plug-in's symbols from resolving those of libraries loaded afterwards.
    module->library = dlopen (libraryFile.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (module->library == nullptr)
    {
        error = "cannot open " + libraryFile.getFullPathName() + ": " + juce::String (dlerror());
        return nullptr;
    }

    const auto moduleEntry = symbol<ModuleEntryFunction> (module->library, "ModuleEntry");
    const auto getFactory = symbol<GetFactoryFunction> (module->library, "GetPluginFactory");

    // The entry function must succeed before the factory is requested. This branch also covers an
    // entry function that returns false.
    if (moduleEntry == nullptr || getFactory == nullptr || ! moduleEntry (module->library))
    {
        error = "the module lacks its VST3 entry points";
        dlclose (module->library);
        // Clearing the handle stops the destructor from calling ModuleExit for a module that never
        // started, and from closing the library twice.
        module->library = nullptr;
        return nullptr;
    }

    module->pluginFactory = getFactory();

    if (module->pluginFactory == nullptr)
    {
        error = "GetPluginFactory returned no factory";
        // ModuleEntry has succeeded by now, so the handle stays set and the destructor runs
        // ModuleExit and closes the library.
        return nullptr;
    }

    return module;
}

Vst3Module::~Vst3Module()
{
    // The factory's code lives in the library, so it is released before ModuleExit and dlclose.
    if (pluginFactory != nullptr)
        pluginFactory->release();

    if (library != nullptr)
    {
        if (const auto moduleExit = symbol<ModuleExitFunction> (library, "ModuleExit"))
            moduleExit();

        dlclose (library);
    }
}

std::vector<Steinberg::PClassInfo2> Vst3Module::classInfos() const
{
    std::vector<Steinberg::PClassInfo2> infos;
    const auto factory2 = queryInterface<Steinberg::IPluginFactory2> (pluginFactory);

    // A factory without the IPluginFactory2 interface yields an empty list, which createInstance
    // then reports as a component failure.
    if (factory2 == nullptr)
        return infos;

    for (Steinberg::int32 i = 0; i < factory2->countClasses(); ++i)
    {
        Steinberg::PClassInfo2 info {};

        // Entries that can't be read are skipped, so positions in the result may differ from the
        // factory's class indices.
        if (factory2->getClassInfo2 (i, &info) == Steinberg::kResultOk)
            infos.push_back (info);
    }

    return infos;
}

std::unique_ptr<Vst3Module::Instance> Vst3Module::createInstance (juce::String& error) const
{
    const auto infos = classInfos();
    const auto componentClass = std::find_if (infos.begin(), infos.end(), [] (const auto& info)
                                              { return std::strcmp (info.category, kVstAudioEffectClass) == 0; });

    std::unique_ptr<Instance> instance (new Instance());

    // The order of these tests matters: the end iterator is ruled out before cid is read, and the
    // component is known to exist before it is initialised with the host context held by the
    // instance.
    if (componentClass == infos.end()
        || (instance->componentPtr = createFromFactory<Steinberg::Vst::IComponent> (*pluginFactory, componentClass->cid)) == nullptr
        || instance->componentPtr->initialize (&instance->hostContext) != Steinberg::kResultOk)
    {
        error = "cannot create and initialise the audio component";
        return nullptr;
    }

    // The component names the class of its own controller, which the same factory then creates.
    Steinberg::TUID controllerId {};
    instance->componentPtr->getControllerClassId (controllerId);

    if ((instance->controllerPtr = createFromFactory<Steinberg::Vst::IEditController> (*pluginFactory, controllerId)) == nullptr
        || instance->controllerPtr->initialize (&instance->hostContext) != Steinberg::kResultOk)
    {
        error = "cannot create and initialise the edit controller";
        // Returning destroys the partly built instance, whose destructor terminates the component
        // initialised above.
        return nullptr;
    }

    instance->componentConnection = queryInterface<Steinberg::Vst::IConnectionPoint> (instance->componentPtr);
    instance->controllerConnection = queryInterface<Steinberg::Vst::IConnectionPoint> (instance->controllerPtr);

    if (instance->componentConnection == nullptr || instance->controllerConnection == nullptr)
    {
        error = "component and controller offer no connection points";
        return nullptr;
    }

    // Each side is told about the other, since a connection only covers one direction.
    instance->componentConnection->connect (instance->controllerConnection);
    instance->controllerConnection->connect (instance->componentConnection);

    Steinberg::MemoryStream state;

    if (instance->componentPtr->getState (&state) == Steinberg::kResultOk)
    {
        // Writing left the stream position at the end of the data; without the rewind the
        // controller would read nothing.
        state.seek (0, Steinberg::IBStream::kIBSeekSet, nullptr);
        instance->controllerPtr->setComponentState (&state);
    }

    return instance;
}

Vst3Module::Instance::~Instance()
{
    // A half-built instance may lack either connection point, and createInstance connects them
    // only when both exist.
    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
    }

    // Reverse of the creation order: the controller ends before the component, both after they are
    // disconnected.
    if (controllerPtr != nullptr)
        controllerPtr->terminate();

    if (componentPtr != nullptr)
        componentPtr->terminate();
}

juce::String classIdToHex (const Steinberg::TUID id)
{
    // A class ID is 16 bytes, and group size 0 leaves out spaces, so the result is 32 hex digits
    // in memory order.
    return juce::String::toHexString (id, 16, 0).toUpperCase();
}

juce::String fromVst3String (const Steinberg::Vst::TChar* text)
{
    // The text must be null-terminated, as no length is passed.
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}
} // namespace corvane::hosting
