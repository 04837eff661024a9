export { PathChooserHost } from './views/PathChooserHost';
