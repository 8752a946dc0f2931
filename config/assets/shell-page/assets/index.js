// Entry module of the page shell: mounts the placeholder view once its module graph has loaded.
import { mount } from "./view.js";

mount(document.getElementById("app"));
